// The shell's use of the inbox: its items for Home's "Needs you" list, and system notices for new
// items while the window does not have focus (on the desktop and the development host).

import { useEffect, useRef, useState } from 'react';
import type { Host } from '../host/types';
import { deliver } from './deliver';
import { inboxPoller } from './inbox';
import { NewItems, noticesFor, readInbox, Throttle, type InboxItem } from './notify';

export function useInbox(host: Host, surface: boolean): InboxItem[] | null {
  const [items, setItems] = useState<InboxItem[] | null>(null);
  const poller = inboxPoller(host);
  const surfaceRef = useRef(surface);
  surfaceRef.current = surface;

  useEffect(() => {
    if (!poller) return;
    const notify = host.kind === 'desktop' || host.kind === 'bridge';
    const fresh = new NewItems();
    const throttle = new Throttle();
    let timer: ReturnType<typeof setTimeout> | null = null;
    const show = (notices: ReturnType<typeof noticesFor>) => {
      const r = throttle.step(notices, document.hasFocus(), Date.now());
      if (r.show) void deliver(host.kind, r.show);
      if (r.wakeAt !== null) {
        if (timer) clearTimeout(timer);
        timer = setTimeout(() => {
          timer = null;
          show([]);
        }, Math.max(0, r.wakeAt - Date.now()));
      }
    };
    poller.setSurface(surfaceRef.current);
    const off = poller.subscribe((answer) => {
      const list = readInbox(answer);
      setItems(list);
      if (notify) show(noticesFor(fresh.next(list, document.hasFocus())));
    });
    return () => {
      off();
      if (timer) clearTimeout(timer);
    };
  }, [host, poller]);

  useEffect(() => {
    poller?.setSurface(surface);
  }, [poller, surface]);

  return items;
}

// The composer layer as a canvas mounts it: its settings come from the session file's
// `composer` value (what an agent writes there reaches the composer, the permission only going
// down) and go back into it through the session writer.

import { useCallback, useEffect, useMemo, useState } from 'react';
import type { CanvasDoc, CanvasFolder } from '../canvas/folder';
import { type ComposerEchoes, SessionWriter } from '../canvas/session';
import type { Host } from '../host/types';
import type { Session } from '../model';
import { ComposerLayer } from './ComposerLayer';
import type { ComposerSettings } from './settings';

// The composer settings last reported for a canvas folder: the canvas view writes them with every
// session record, so its own writes never drop what the composer keeps there.
const lastSettings = new WeakMap<CanvasFolder, ComposerSettings>();
export function composerSessionValue(folder: CanvasFolder): ComposerSettings | undefined {
  return lastSettings.get(folder) ?? ((folder.canvas().session?.composer as ComposerSettings | undefined) || undefined);
}

// One echo list per canvas folder, shared by the canvas view's session writer and the composer's.
const echoLists = new WeakMap<CanvasFolder, ComposerEchoes>();
export function sessionEchoes(folder: CanvasFolder): ComposerEchoes {
  let list = echoLists.get(folder);
  if (!list) echoLists.set(folder, (list = []));
  return list;
}

const NO_SESSION: Session = { page: 'p1', selection: [], focused: null, viewport: { x: 0, y: 0, zoom: 1, w: 0, h: 0 }, tool: 'select' };

/** The canvas stage of this project once it is on screen. */
function useStage(root: string): HTMLElement | null {
  const [stage, setStage] = useState<HTMLElement | null>(null);
  useEffect(() => {
    const find = () => {
      const el = [...document.querySelectorAll<HTMLElement>('[data-testid="canvas-stage"]')].find((s) => s.dataset.root === root) ?? null;
      setStage((old) => (old === el ? old : el));
      return el;
    };
    if (find()) return;
    const mo = new MutationObserver(() => {
      if (find()) mo.disconnect();
    });
    mo.observe(document.body, { childList: true, subtree: true });
    return () => mo.disconnect();
  }, [root]);
  return stage;
}

export function CanvasComposer({ host, folder, project }: { host: Host; folder: CanvasFolder; project: { root: string; name: string } }) {
  const [doc, setDoc] = useState<CanvasDoc>(() => folder.canvas());
  const writer = useMemo(() => new SessionWriter({ write: (s) => folder.writeSession(s), echoes: sessionEchoes(folder) }), [folder]);
  useEffect(() => () => writer.dispose(), [writer]);
  const [settings, setSettings] = useState<ComposerSettings | null>(() => (doc.session?.composer as ComposerSettings) ?? null);
  useEffect(
    () =>
      folder.watchCanvas((d) => {
        setDoc(d);
        const incoming = d.session?.composer;
        if (incoming && typeof incoming === 'object' && !writer.isEcho(incoming)) setSettings(incoming as ComposerSettings);
      }),
    [folder, writer],
  );
  const page = doc.session?.page ?? doc.layout.pages[0]?.id ?? 'p1';
  const onPage = doc.nodes.filter((n) => doc.layout.place[n.meta.id]?.page === page);
  const empty = onPage.length === 0;
  const visible = onPage.filter((n) => !doc.layout.place[n.meta.id]?.hide).length;
  const stage = useStage(project.root);
  const nodeOf = useCallback((id: string) => {
    const n = folder.canvas().nodes.find((x) => x.meta.id === id);
    return n ? { id, title: n.meta.title, kind: n.meta.kind, ...(n.meta.from ? { from: n.meta.from } : {}) } : undefined;
  }, [folder]);
  return (
    <ComposerLayer
      stage={stage}
      visible={visible}
      nodeOf={nodeOf}
      host={host}
      project={project}
      settings={settings}
      page={page}
      empty={empty}
      talkKey
      describeNode={(id) => {
        const n = folder.canvas().nodes.find((x) => x.meta.id === id);
        return n ? { id, title: n.meta.title } : undefined;
      }}
      onSettings={(composer) => {
        lastSettings.set(folder, composer);
        writer.trigger(() => {
          // Before the canvas has written a session of its own, the record says the first page.
          const now = folder.canvas();
          const first = { ...NO_SESSION, page: now.layout.pages[0]?.id ?? NO_SESSION.page };
          return { ...first, ...(now.session ?? {}), composer, at: new Date().toISOString() };
        });
      }}
    />
  );
}

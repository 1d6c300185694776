// Showing a notice with the platform: the window's notification facility on the desktop (asking
// for permission once; a refusal is kept for 10 minutes), the browser's own notifications on the
// development host when their permission is already granted. Every failure is ignored.

import type { HostKind } from '../host/types';
import type { Notice } from './notify';

export const REFUSAL_MS = 10 * 60_000;

export interface NotificationFacility {
  isPermissionGranted(): Promise<boolean>;
  requestPermission(): Promise<string>;
  sendNotification(options: { title: string; body: string }): unknown;
}

export class Permission {
  private granted = false;
  private refusedAt = -Infinity;
  private asking: Promise<boolean> | null = null;

  constructor(
    private readonly facility: NotificationFacility,
    private readonly now: () => number = Date.now,
  ) {}

  /** Whether a notice may be sent now; concurrent checks share one request. */
  check(): Promise<boolean> {
    if (this.granted) return Promise.resolve(true);
    if (this.now() - this.refusedAt < REFUSAL_MS) return Promise.resolve(false);
    if (!this.asking) {
      this.asking = (async () => {
        let ok = await this.facility.isPermissionGranted();
        if (!ok) ok = (await this.facility.requestPermission()) === 'granted';
        if (ok) this.granted = true;
        else this.refusedAt = this.now();
        return ok;
      })()
        .catch(() => false)
        .finally(() => {
          this.asking = null;
        });
    }
    return this.asking;
  }
}

type BridgeWindow = { __tovrinBridge?: { notification?: NotificationFacility } };

let desktopPermission: Permission | null = null;

export async function deliver(kind: HostKind, notice: Notice): Promise<void> {
  try {
    if (kind === 'desktop') {
      const facility = (window as unknown as BridgeWindow).__tovrinBridge?.notification;
      if (!facility) return;
      desktopPermission ??= new Permission(facility);
      if (!(await desktopPermission.check())) return;
      await facility.sendNotification({ title: notice.title, body: notice.body });
    } else if (kind === 'bridge') {
      if (typeof Notification === 'undefined' || Notification.permission !== 'granted') return;
      const n = new Notification(notice.title, { body: notice.body, tag: notice.key });
      n.onclick = () => {
        window.focus();
        n.close();
      };
    }
  } catch {
    // Notices never raise errors to the person.
  }
}

// Whether comment turns of a shared canvas may start without the owner's Run on this computer.
// The service's "auto" mode alone never starts the owner's agent: the owner turns it on here, after
// a confirmation, and the choice stays on this computer.

import { readKey, writeKey } from '../lib/storage';

export const autoKey = (projectId: string) => `tovrin.share.auto:${projectId}`;

export function localAuto(projectId: string): boolean {
  return readKey(autoKey(projectId)) === 'on';
}

export function setLocalAuto(projectId: string, on: boolean): void {
  writeKey(autoKey(projectId), on ? 'on' : 'off');
}

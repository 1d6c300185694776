// Where screens of other areas plug into the shell: sections of the Settings page, notices on
// Home, controls in the tab bar and overlays the shell mounts. An area registers its pieces once,
// from `plugins.ts`; the shell draws them in `order`.

import type { ReactNode } from 'react';
import type { Host } from '../host/types';

export interface SlotContext {
  host: Host;
  /** The active project tab, if any. */
  project: { root: string; name: string } | null;
}

export interface Slot {
  /** Unique among the slot's entries; a second registration with the same id replaces the first. */
  id: string;
  /** Settings sections: Account 10, model providers 20, connected agents 30, connectors 40,
   *  usage 50, appearance 60, keyboard 70, privacy 80. Others: left to right, top to bottom. */
  order: number;
  render: (ctx: SlotContext) => ReactNode;
}

export type SlotName = 'settings' | 'home-notice' | 'bar' | 'overlay';

const slots: Record<SlotName, Slot[]> = { settings: [], 'home-notice': [], bar: [], overlay: [] };

export function register(name: SlotName, slot: Slot): void {
  const list = slots[name].filter((s) => s.id !== slot.id);
  list.push(slot);
  list.sort((a, b) => a.order - b.order);
  slots[name] = list;
}

export function slotEntries(name: SlotName): readonly Slot[] {
  return slots[name];
}

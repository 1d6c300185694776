// Presence records and peer events from other clients: checked for shape and cut to size before
// anything uses them. What fails is dropped without a word.

import type { Role } from './shareApi';
import { ROLES } from './shareApi';

export interface Peer {
  sid: string;
  kind: 'person' | 'viewer';
  userId?: string;
  name: string;
  role: Role;
  client: 'app' | 'web';
  avatarSeed: string;
}

export type PeerEvent =
  | { event: 'cur'; sid: string; x: number; y: number; page: string }
  | { event: 'sel'; sid: string; nodes: string[] }
  | { event: 'view'; sid: string; x: number; y: number; zoom: number; page?: string }
  | { event: 'follow'; sid: string; target: string | null }
  | { event: 'agent'; sid: string; agentId: string; label: string; by: 'claude' | 'codex' | 'agent'; node: string; state: 'needs_you' | 'working' };

const isText = (v: unknown): v is string => typeof v === 'string';
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

export function readPeer(v: unknown): Peer | null {
  if (!v || typeof v !== 'object') return null;
  const r = v as Record<string, unknown>;
  if (!isText(r.sid) || !isText(r.name) || !isText(r.avatarSeed)) return null;
  if (r.kind !== 'person' && r.kind !== 'viewer') return null;
  if (!ROLES.includes(r.role as Role)) return null;
  const peer: Peer = {
    sid: r.sid.slice(0, 40),
    kind: r.kind,
    name: r.name.slice(0, 120),
    role: r.role as Role,
    client: r.client === 'app' ? 'app' : 'web',
    avatarSeed: r.avatarSeed.slice(0, 80),
  };
  if (isText(r.userId)) peer.userId = r.userId.slice(0, 200);
  return peer;
}

/** A peer event, or null when it fails its checks. */
export function readPeerEvent(event: string, payload: unknown): PeerEvent | null {
  if (!payload || typeof payload !== 'object') return null;
  const p = payload as Record<string, unknown>;
  if (!isText(p.sid) || p.sid.length > 40) return null;
  const sid = p.sid;
  switch (event) {
    case 'cur':
      if (!finite(p.x) || !finite(p.y) || !isText(p.page)) return null;
      return { event, sid, x: p.x, y: p.y, page: p.page.slice(0, 40) };
    case 'sel':
      if (!Array.isArray(p.nodes)) return null;
      return { event, sid, nodes: p.nodes.filter(isText).slice(0, 50) };
    case 'view':
      if (!finite(p.x) || !finite(p.y) || !finite(p.zoom) || p.zoom <= 0) return null;
      // The page in view travels along when the sender knows it; without it the view still counts.
      return isText(p.page) ? { event, sid, x: p.x, y: p.y, zoom: p.zoom, page: p.page.slice(0, 40) } : { event, sid, x: p.x, y: p.y, zoom: p.zoom };
    case 'follow':
      if (p.target !== null && !isText(p.target)) return null;
      return { event, sid, target: p.target };
    case 'agent':
      if (!isText(p.agentId) || !isText(p.label) || !isText(p.node)) return null;
      return {
        event,
        sid,
        agentId: p.agentId.slice(0, 64),
        label: p.label.slice(0, 80),
        by: p.by === 'claude' || p.by === 'codex' ? p.by : 'agent',
        node: p.node.slice(0, 80),
        state: p.state === 'needs_you' ? 'needs_you' : 'working',
      };
    default:
      return null;
  }
}

/** Peers and the viewer count from a presence state: per key its last record, our own left out. */
export function peersFromPresence(state: Record<string, unknown[]>, ownSid: string): { peers: Peer[]; viewers: number } {
  const peers: Peer[] = [];
  let viewers = 0;
  for (const records of Object.values(state)) {
    if (!Array.isArray(records) || records.length === 0) continue;
    const peer = readPeer(records[records.length - 1]);
    if (!peer || peer.sid === ownSid) continue;
    if (peer.kind === 'viewer') viewers++;
    else peers.push(peer);
  }
  peers.sort((a, b) => a.name.localeCompare(b.name) || (a.sid < b.sid ? -1 : a.sid > b.sid ? 1 : 0));
  return { peers, viewers };
}

/** This client's own presence record. */
export function ownPresence(s: { sid: string; userId: string | null; name: string; role: Role }): Peer {
  const p: Peer = {
    sid: s.sid,
    kind: s.userId ? 'person' : 'viewer',
    name: s.name,
    role: s.role,
    client: 'app',
    avatarSeed: s.userId ?? s.sid,
  };
  if (s.userId) p.userId = s.userId;
  return p;
}

/** The agent beacon's label: "Claude (Ann's)". */
export function agentLabel(kind: string, ownerName: string): string {
  const agent = kind === 'claude' ? 'Claude' : kind === 'codex' ? 'Codex' : 'An agent';
  const first = ownerName.trim().split(/\s+/)[0] || 'your';
  return `${agent} (${first}'s)`;
}

/** At most one call per `windowMs`: the first passes at once, the last one inside the window is sent at its end. */
export function throttle<A extends unknown[]>(fn: (...a: A) => void, windowMs: number): { call: (...a: A) => void; cancel: () => void } {
  let until = 0;
  let held: A | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const flush = () => {
    timer = null;
    if (held) {
      const a = held;
      held = null;
      until = Date.now() + windowMs;
      fn(...a);
      timer = setTimeout(flush, windowMs);
    }
  };
  return {
    call(...a: A) {
      if (Date.now() >= until && !timer) {
        until = Date.now() + windowMs;
        fn(...a);
        timer = setTimeout(flush, windowMs);
        return;
      }
      held = a;
    },
    cancel() {
      if (timer) clearTimeout(timer);
      timer = null;
      held = null;
    },
  };
}

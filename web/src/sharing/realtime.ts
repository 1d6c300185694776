// The realtime channels of one share session over the realtime client: the private data channel
// (what changed on the shared canvas) and the private people channel (presence and the small
// events of people: cursors, selections, views, follows and agent beacons). The people channel is
// joined once the data channel is subscribed. Peer events are checked and our own are dropped;
// data events are handed on as they come, since the mirror re-reads what changed over HTTP.

import { RealtimeClient, type RealtimeChannel } from '@supabase/realtime-js';
import { safeForToken } from '../account/account';
import type { ShareSync } from './engine';
import { peersFromPresence, readPeerEvent, type Peer, type PeerEvent } from './peers';
import type { ShareSession } from './shareApi';

export const DATA_EVENTS = ['op', 'node', 'lock', 'comment', 'turn', 'access'] as const;
export const PEER_EVENTS = ['cur', 'sel', 'view', 'follow', 'agent'] as const;
export const EVENTS_PER_SECOND = 20;

type SyncStatus = 'connecting' | 'live' | 'reconnecting' | 'closed';

/** The realtime address may carry the session token only over wss, or ws to this computer. */
export function safeRealtimeUrl(url: string): boolean {
  return safeForToken(url.replace(/^wss:/i, 'https:').replace(/^ws:/i, 'http:'));
}

export interface RealtimeOptions {
  /** The WebSocket constructor (the page's own when not given). */
  transport?: unknown;
}

export function realtimeSync(session: ShareSession, ownSid: string, options: RealtimeOptions = {}): ShareSync {
  let token = session.token;
  let status: SyncStatus = 'connecting';
  const statusFns = new Set<(s: SyncStatus) => void>();
  const dataFns = new Set<(e: { event: string; payload: unknown }) => void>();
  const peerFns = new Set<(e: PeerEvent) => void>();
  const peersFns = new Set<(p: { peers: Peer[]; viewers: number }) => void>();
  let client: RealtimeClient | null = null;
  let data: RealtimeChannel | null = null;
  let people: RealtimeChannel | null = null;
  let peopleJoined = false;
  let closed = false;

  const setStatus = (s: SyncStatus) => {
    if (s === status) return;
    status = s;
    for (const fn of [...statusFns]) fn(s);
  };
  const on = <T>(set: Set<T>, fn: T) => {
    set.add(fn);
    return () => {
      set.delete(fn);
    };
  };
  const trouble = (s: string) => {
    if (closed) return;
    if (s === 'CHANNEL_ERROR' || s === 'TIMED_OUT') setStatus('reconnecting');
  };

  const joinPeople = () => {
    if (!client || people || closed) return;
    const ch = client.channel(session.realtime.topics.people, {
      config: { private: true, presence: { key: session.sid, enabled: true }, broadcast: { self: false, ack: false } },
    });
    people = ch;
    ch.on('presence', { event: 'sync' }, () => {
      const p = peersFromPresence(ch.presenceState() as Record<string, unknown[]>, ownSid);
      for (const fn of [...peersFns]) fn(p);
    });
    for (const event of PEER_EVENTS) {
      ch.on('broadcast', { event }, (m: { payload?: unknown }) => {
        const e = readPeerEvent(event, m?.payload);
        if (!e || e.sid === ownSid) return;
        for (const fn of [...peerFns]) fn(e);
      });
    }
    ch.subscribe((s) => {
      if (closed) return;
      if (s === 'SUBSCRIBED') {
        peopleJoined = true;
        setStatus('live');
      } else trouble(s);
    });
  };

  return {
    onStatus: (fn) => on(statusFns, fn),
    onData: (fn) => on(dataFns, fn),
    onPeerEvent: (fn) => on(peerFns, fn),
    onPeers: (fn) => on(peersFns, fn),
    connect() {
      if (client || closed) return;
      if (!safeRealtimeUrl(session.realtime.url)) {
        setStatus('reconnecting');
        return;
      }
      client = new RealtimeClient(session.realtime.url, {
        params: { apikey: session.realtime.key, eventsPerSecond: EVENTS_PER_SECOND },
        accessToken: async () => token,
        ...(options.transport ? { transport: options.transport as never } : {}),
      });
      const ch = client.channel(session.realtime.topics.data, { config: { private: true } });
      data = ch;
      for (const event of DATA_EVENTS) {
        ch.on('broadcast', { event }, (m: { payload?: unknown }) => {
          for (const fn of [...dataFns]) fn({ event, payload: m?.payload });
        });
      }
      // The join carries the session token, so it is fetched through the callback first.
      const c = client;
      void c
        .setAuth()
        .catch(() => {})
        .then(() => {
          if (closed || client !== c) return;
          ch.subscribe((s) => {
            if (closed) return;
            if (s === 'SUBSCRIBED') joinPeople();
            else trouble(s);
          });
        });
    },
    setToken(t) {
      token = t;
      void client?.setAuth(t).catch(() => {});
    },
    track(record) {
      if (!people || !peopleJoined) return;
      void people.track(record as unknown as Record<string, unknown>).catch(() => {});
    },
    send(event, payload) {
      if (!people || !peopleJoined) return;
      void people.send({ type: 'broadcast', event, payload }).catch(() => {});
    },
    close() {
      if (closed) return;
      closed = true;
      const c = client;
      const chans = [data, people];
      data = people = null;
      peopleJoined = false;
      if (c) {
        for (const ch of chans) if (ch) void ch.unsubscribe().catch(() => {});
        void c.removeAllChannels().catch(() => {});
        c.disconnect();
      }
      status = 'closed';
      for (const fn of [...statusFns]) fn('closed');
    },
  };
}

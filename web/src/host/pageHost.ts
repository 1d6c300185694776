// The page's host, made once: `desktopHost` over the window bridge inside the application,
// else over the development host's WebSocket.

import { bridgeTransport, windowBridge } from './bridge';
import { desktopHost } from './desktop';
import { devHostAddress, socketTransport } from './socket';
import type { Host } from './types';
import { agentParsers } from '../streams';

let pageHost: Host | null = null;

export function getHost(): Host {
  if (pageHost) return pageHost;
  const bridge = windowBridge();
  if (bridge) {
    pageHost = desktopHost(bridgeTransport(bridge), { parsers: agentParsers });
  } else {
    const token = new URLSearchParams(location.search).get('token') ?? '';
    // A built page comes from the development host itself; the Vite server's page is elsewhere.
    const address = devHostAddress(location, !import.meta.env.DEV);
    pageHost = desktopHost(socketTransport({ address, token }), { kind: 'bridge', parsers: agentParsers });
  }
  return pageHost;
}

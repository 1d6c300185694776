// The application window's transport. The desktop shell injects, at document start and into the
// top frame only, a global object named `__tovrinBridge`; its presence tells the page that it runs
// inside the application. The object holds the per-launch secret in its own closure and offers:
//
//   invoke(cmd, args)      -> Promise of the result; rejects with the failure text
//   listen(event, handler) -> function (or promise of one) that removes the listener
//   channel(onLine)        -> a channel id; pass it as {"__channel": id} in the arguments
//   closeChannel(id)       -> optional: stop delivering that channel's lines

import type { LineChannel, Transport } from './transport';

export const BRIDGE_GLOBAL = '__tovrinBridge';

export interface WindowBridge {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): (() => void) | Promise<() => void>;
  channel(onLine: (line: string) => void): number;
  closeChannel?(id: number): void;
}

/** The window bridge when the page runs inside the application's window, else null. */
export function windowBridge(win: unknown = globalThis): WindowBridge | null {
  const b = (win as Record<string, unknown> | undefined)?.[BRIDGE_GLOBAL];
  if (typeof b !== 'object' || b === null) return null;
  const o = b as Partial<WindowBridge>;
  return typeof o.invoke === 'function' && typeof o.listen === 'function' && typeof o.channel === 'function'
    ? (o as WindowBridge)
    : null;
}

export function bridgePresent(win: unknown = globalThis): boolean {
  return windowBridge(win) !== null;
}

function asText(e: unknown): unknown {
  return e instanceof Error ? e.message : e;
}

export function bridgeTransport(bridge: WindowBridge): Transport {
  return {
    invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
      try {
        return Promise.resolve(bridge.invoke(cmd, args)).then(
          (v) => (v === undefined ? null : v) as T,
          (e) => Promise.reject(asText(e)),
        );
      } catch (e) {
        return Promise.reject(asText(e));
      }
    },
    listen(event, handler) {
      try {
        return Promise.resolve(bridge.listen(event, handler));
      } catch (e) {
        return Promise.reject(asText(e));
      }
    },
    channel(onLine): LineChannel {
      let open = true;
      const id = bridge.channel((line) => {
        if (open) onLine(line);
      });
      return {
        arg: { __channel: id },
        close() {
          open = false;
          bridge.closeChannel?.(id);
        },
      };
    },
  };
}

// The small surface the desktop adapter is written over: invoke a named command, listen to named
// events, and open line channels that travel as command arguments. Two implementations: the
// application window's bridge (bridge.ts) and the development host's WebSocket (socket.ts).

/** How a line channel travels inside a command's arguments. */
export interface ChannelArg {
  __channel: number;
}

export interface LineChannel {
  arg: ChannelArg;
  /** Stops delivering lines to the callback. */
  close(): void;
}

export interface Transport {
  /** Resolves with the command's result; rejects with its failure text, unchanged. */
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  /** Resolves once the listener is installed, with the function that removes it. */
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  channel(onLine: (line: string) => void): LineChannel;
}

import type { Host } from '../host/types';
import { ShareBar, WaitingLine } from './ShareBar';
import { ShareContext, useShareEngine } from './useShare';

/** The share engine of the open canvas and its bar over the board. */
export function SharingLayer({ host, root, name }: { host: Host; root: string; name: string }) {
  const engine = useShareEngine(host, root);
  return (
    <ShareContext.Provider value={engine}>
      <ShareBar engine={engine} name={name} />
      <WaitingLine engine={engine} />
    </ShareContext.Provider>
  );
}

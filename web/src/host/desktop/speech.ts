// Speech facet: the native recogniser's three commands and its "speech:event".

import type { SpeechEvent } from '../../model';
import type { SpeechFacet } from '../types';
import { listenUntilEnded, type Adapter } from './common';

export function speechFacet(a: Adapter): SpeechFacet {
  return {
    start: () => a.nothing('speech_start'),
    stop: () => a.nothing('speech_stop'),
    cancel: () => a.nothing('speech_cancel'),
    watch: (onEvent) =>
      listenUntilEnded(a, 'speech:event', (payload) => {
        if (typeof payload === 'object' && payload !== null) onEvent(payload as SpeechEvent);
      }),
  };
}

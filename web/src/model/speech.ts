// Speech input: the payload of the backend's "speech:event".

export type SpeechEvent =
  | { kind: 'partial'; text: string }
  | { kind: 'final'; text: string }
  | { kind: 'level'; level: number }
  | { kind: 'error'; code: 'denied' | 'unsupported' | 'failed'; message: string };

// The records that pass between the interface and the backend, one module per backend area.
// The native side describes the same records in its field tables (src/model and the
// subsystems' headers); model/contract.test.ts keeps the two in step.

export type * from './projects';
export type * from './canvas';
export type * from './runs';
export type * from './terminals';
export type * from './vcs';
export type * from './agents';
export type * from './speech';

// What every block view of a transcript shares: the host's actions, the density, the agents and
// the clock.

import { createContext, useContext } from 'react';
import type { Question } from '../streams/events';
import type { AgentRecord } from './store';

export interface NotePin {
  nodeId: string | null;
  src: string;
  x: number;
  y: number;
  text: string;
}

/** What the screen hosting a transcript lets its blocks do; a missing action disables its control. */
export interface TranscriptActions {
  selectNode?(id: string): void;
  hoverNode?(id: string | null): void;
  openAgent?(id: string): void;
  openTerminal?(id: string): void;
  command?(record: Record<string, unknown>): void;
  answer?(blockId: string, answers: Record<string, string[]>): void;
  annotate?(note: NotePin): void;
  /** Opens a web or mail address outside the interface. */
  openUrl?(url: string): void;
}

export type Density = 'tab' | 'composer';
export type AgentScale = 'cards' | 'groups' | 'strip';

export interface TranscriptShared {
  actions: TranscriptActions;
  density: Density;
  dark: boolean;
  agents: ReadonlyMap<string, AgentRecord>;
  order: string[];
  budget: { softUsd: number; hardUsd: number } | null;
  scale: AgentScale;
  now: number;
  questions?: Question[];
}

export const TranscriptContext = createContext<TranscriptShared | null>(null);

/** The shared state of the enclosing transcript; block views cannot work without one. */
export function useTranscript(): TranscriptShared {
  const shared = useContext(TranscriptContext);
  if (!shared) throw new Error('transcript block rendered outside <Transcript>');
  return shared;
}

/** The enclosing transcript's actions, or none (markdown can be shown on its own). */
export function useActions(): TranscriptActions {
  return useContext(TranscriptContext)?.actions ?? {};
}

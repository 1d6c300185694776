// Plans agents write in a "tovrin-plan" fence: read as JSON or as a numbered list, bound to the
// thread's agents and shown as steps with their status.

import { useContext } from 'react';
import { TranscriptContext } from './context';
import { rewriteDashes } from './dashes';
import { AGENT_STATES, stateOf, type AgentRecord, type Tone } from './store';

export interface PlanStep {
  id: string;
  title: string;
  agents: string[];
  roles: string[];
  needs: string[];
  note?: string;
}

export interface Plan {
  title?: string;
  steps: PlanStep[];
}

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);

const first = (o: Obj, keys: string[]): unknown => {
  for (const k of keys) {
    const v = o[k];
    if (typeof v === 'string' ? v.trim() !== '' : Array.isArray(v) ? v.length > 0 : typeof v === 'number') return v;
  }
  return undefined;
};

const splitList = (v: unknown): string[] => {
  const parts = Array.isArray(v) ? v.map(String) : typeof v === 'string' || typeof v === 'number' ? [String(v)] : [];
  return parts
    .flatMap((p) => p.split(/\s*(?:,|;|&|\band\b)\s*/))
    .map((p) => p.trim())
    .filter((p) => p !== '');
};

function agentWords(words: string[]): { agents: string[]; roles: string[] } {
  const agents: string[] = [];
  const roles: string[] = [];
  for (const w of words) {
    const lower = w.toLowerCase();
    if (/^a\d+$/.test(lower)) agents.push(lower);
    else if (/^\p{L}/u.test(w)) roles.push(lower);
  }
  return { agents, roles };
}

const cleanTitle = (t: string) =>
  t
    .replace(/\*\*|__/g, '')
    .replace(/\s+/g, ' ')
    .replace(/^[\s\p{P}]+|[\s.,;:!?]+$/gu, '')
    .trim();

interface Raw {
  id?: string;
  title: string;
  agents: string[];
  roles: string[];
  needs: string[];
  note?: string;
}

function readJson(text: string): { title?: string; steps: Raw[] } | null {
  let v: unknown;
  try {
    v = JSON.parse(text);
  } catch {
    return null;
  }
  let list: unknown[] | null = null;
  let title: string | undefined;
  if (Array.isArray(v)) list = v;
  else if (isObj(v)) {
    const l = [v.steps, v.plan, v.tasks].find(Array.isArray);
    if (l) list = l as unknown[];
    if (typeof v.title === 'string') title = v.title;
  }
  if (!list) return null;
  const steps: Raw[] = [];
  for (const s of list) {
    if (typeof s === 'string') {
      if (s.trim() !== '') steps.push({ title: cleanTitle(s), agents: [], roles: [], needs: [] });
      continue;
    }
    if (!isObj(s)) continue;
    const t = first(s, ['title', 'name', 'step', 'task', 'text', 'label', 'summary']);
    if (t === undefined) continue;
    const who = agentWords(splitList(first(s, ['agent', 'agents', 'agentId', 'agent_id', 'agentIds', 'role', 'roles', 'owner', 'by'])));
    const raw: Raw = {
      title: cleanTitle(String(t)),
      ...who,
      needs: splitList(first(s, ['needs', 'after', 'depends', 'dependsOn', 'depends_on', 'deps', 'requires', 'blockedBy'])),
    };
    const note = first(s, ['note', 'notes', 'detail', 'description', 'why']);
    if (typeof note === 'string') raw.note = note;
    const id = first(s, ['id', 'key', 'slug']);
    if (id !== undefined) raw.id = String(id);
    steps.push(raw);
  }
  return title !== undefined ? { title, steps } : { steps };
}

const STEP_LINE = /^\s*(?:(\d+)[.)]|[-*•])\s+(.*)$/;
const TITLE_LINE = /^\s*(?:(?:plan|title):\s*|#{1,6}\s+)(.*)$/i;
const DEP_WORDS = /^(?:after|needs|depends on|depends|requires|blocked by)\b[:\s]*/i;
const AGENT_WORDS = /^(?:by|agents?|roles?)\b[:\s]*/i;

function readLines(text: string): { title?: string; steps: Raw[] } {
  const steps: Raw[] = [];
  let title: string | undefined;
  for (const line of text.split('\n')) {
    const m = STEP_LINE.exec(line);
    if (!m) {
      const t = TITLE_LINE.exec(line);
      if (t && steps.length === 0 && title === undefined) title = cleanTitle(t[1]!);
      continue;
    }
    let body = m[2]!;
    const raw: Raw = { title: '', agents: [], roles: [], needs: [] };
    if (m[1] !== undefined) raw.id = m[1];
    const notes: string[] = [];
    const readPart = (part: string) => {
      const p = part.trim();
      if (DEP_WORDS.test(p)) raw.needs.push(...splitList(p.replace(DEP_WORDS, '')));
      else {
        const who = agentWords(splitList(p.replace(AGENT_WORDS, '')));
        if (AGENT_WORDS.test(p) || (who.roles.length + who.agents.length > 0 && who.roles.every((r) => !/\s/.test(r)))) {
          raw.agents.push(...who.agents);
          raw.roles.push(...who.roles);
        } else notes.push(p);
      }
    };
    body = body.replace(/\(([^)]*)\)|\[([^\]]*)\]/g, (_m, a: string | undefined, b: string | undefined) => {
      readPart(a ?? b ?? '');
      return ' ';
    });
    const dash = /\s[—–]\s/.exec(body);
    if (dash) {
      readPart(body.slice(dash.index + dash[0].length));
      body = body.slice(0, dash.index);
    }
    const trailing = /\s(?:after|needs|depends on|depends|requires|blocked by)\s+([\d,\s&and]+)$/i.exec(body);
    if (trailing) {
      raw.needs.push(...splitList(trailing[1]!));
      body = body.slice(0, trailing.index);
    }
    raw.title = cleanTitle(body);
    if (notes.length > 0) raw.note = notes.join(' ');
    if (raw.title !== '') steps.push(raw);
  }
  return title !== undefined ? { title, steps } : { steps };
}

/** The plan in a fence's text, or null when it has no steps. */
export function readPlan(text: string): Plan | null {
  const trimmed = text.trim();
  const read = (/^[[{]/.test(trimmed) ? readJson(trimmed) : null) ?? readLines(text);
  if (read.steps.length === 0) return null;
  const taken = new Set<string>();
  const steps = read.steps.map((r, i) => {
    let id = r.id ?? String(i + 1);
    if (taken.has(id)) id = String(i + 1);
    while (taken.has(id)) id += "'";
    taken.add(id);
    const step: PlanStep = { id, title: r.title, agents: r.agents, roles: r.roles, needs: r.needs };
    if (r.note !== undefined) step.note = r.note;
    return step;
  });
  return read.title !== undefined ? { title: read.title, steps } : { steps };
}

const COUNT_ORDER: Array<[string, string]> = [
  ['needs_you', 'needs you'],
  ['conflict', 'in conflict'],
  ['failed', 'failed'],
  ['stalled', 'stalled'],
  ['working', 'working'],
  ['waiting', 'waiting'],
  ['interrupted', 'interrupted'],
  ['stopped', 'stopped'],
  ['reported', 'reported'],
  ['merged', 'merged'],
];

/** A step's agents, its status words and its tone. */
export function bindStep(step: PlanStep, agents: AgentRecord[]): { agents: AgentRecord[]; status: string; tone: Tone } {
  const lowerTitle = step.title.toLowerCase();
  const bound = agents.filter(
    (a) =>
      step.agents.includes(a.id.toLowerCase()) ||
      (a.step !== undefined && (a.step.toLowerCase() === step.id.toLowerCase() || a.step.toLowerCase() === lowerTitle)),
  );
  if (bound.length === 0) return { agents: bound, status: 'Not started', tone: 'idle' };
  const tones = new Set(bound.map((a) => stateOf(a.state).tone));
  const tone: Tone =
    (['need', 'fail', 'stuck', 'work'] as Tone[]).find((t) => tones.has(t)) ?? (tones.size === 1 && tones.has('done') ? 'done' : 'idle');
  if (bound.length === 1) return { agents: bound, status: stateOf(bound[0]!.state).label, tone };
  for (const outcome of ['reported', 'merged'] as const)
    if (bound.every((a) => a.state === outcome)) return { agents: bound, status: `All ${bound.length} ${outcome}`, tone };
  const parts = COUNT_ORDER.map(([state, word]) => [bound.filter((a) => a.state === state).length, word] as const)
    .filter(([n]) => n > 0)
    .map(([n, word]) => `${n} ${word}`);
  return { agents: bound, status: parts.join(', ') || AGENT_STATES.queued.label, tone };
}

export function PlanBlock({ plan }: { plan: Plan }) {
  const shared = useContext(TranscriptContext);
  const agents = shared ? shared.order.map((id) => shared.agents.get(id)).filter((a): a is AgentRecord => a !== undefined) : [];
  const titleOf = (ref: string) =>
    plan.steps.find((s) => s.id === ref)?.title ??
    (/^\d+$/.test(ref) ? plan.steps[Number(ref) - 1]?.title : undefined) ??
    plan.steps.find((s) => s.title.toLowerCase() === ref.toLowerCase())?.title ??
    ref;
  return (
    <div className="tx-plan" data-testid="plan-block">
      {plan.title ? <div className="tx-plan-title">{rewriteDashes(plan.title)}</div> : null}
      <ol className="tx-plan-steps">
        {plan.steps.map((step) => {
          const bound = bindStep(step, agents);
          const open = bound.agents.length > 0 ? shared?.actions.openAgent : undefined;
          return (
            <li key={step.id} className="tx-plan-step" data-tone={bound.tone}>
              <button type="button" className="tx-plan-step-main" disabled={!open} onClick={() => open?.(bound.agents[0]!.id)}>
                <span className="tx-plan-step-title">{rewriteDashes(step.title)}</span>
                <span className="tx-plan-step-status">{bound.status}</span>
              </button>
              {step.needs.length > 0 ? <span className="tx-plan-after">after {step.needs.map(titleOf).join(', ')}</span> : null}
              {step.note ? <span className="tx-plan-note">{rewriteDashes(step.note)}</span> : null}
            </li>
          );
        })}
      </ol>
    </div>
  );
}

// The transcript store: folds run events, person messages and orchestrator events into a list
// of blocks and a table of agents. Blocks are replaced, never changed in place, so a view can
// tell a changed block by its object.

import type { Question, TodoItem } from '../streams/events';
import type { ToolRow } from './words';

export type { ToolRow } from './words';

export type AgentState =
  | 'queued'
  | 'starting'
  | 'working'
  | 'waiting'
  | 'needs_you'
  | 'stalled'
  | 'reported'
  | 'merged'
  | 'conflict'
  | 'failed'
  | 'stopped'
  | 'interrupted';

export type Tone = 'need' | 'stuck' | 'fail' | 'work' | 'idle' | 'done';

export const AGENT_STATES: Record<AgentState, { label: string; tone: Tone }> = {
  queued: { label: 'Queued', tone: 'idle' },
  starting: { label: 'Starting', tone: 'work' },
  working: { label: 'Working', tone: 'work' },
  waiting: { label: 'Waiting', tone: 'idle' },
  needs_you: { label: 'Needs you', tone: 'need' },
  stalled: { label: 'Stalled', tone: 'stuck' },
  reported: { label: 'Reported', tone: 'done' },
  merged: { label: 'Merged', tone: 'done' },
  conflict: { label: 'Conflict', tone: 'stuck' },
  failed: { label: 'Failed', tone: 'fail' },
  stopped: { label: 'Stopped', tone: 'idle' },
  interrupted: { label: 'Interrupted', tone: 'idle' },
};

export const TONE_ORDER: Tone[] = ['need', 'stuck', 'fail', 'work', 'idle', 'done'];

export const stateOf = (s: string): { label: string; tone: Tone } =>
  AGENT_STATES[s as AgentState] ?? { label: s.charAt(0).toUpperCase() + s.slice(1), tone: 'idle' };

export interface AgentRecord {
  id: string;
  role: string;
  model: string;
  title: string;
  step?: string;
  parent?: string;
  native: boolean;
  state: AgentState;
  usd: number;
  spawnedAt: number;
  startedAt?: number;
  endedAt?: number;
  activity?: string;
  reason?: string;
  questions?: Question[];
  permission?: { requestId: string; tool: string; detail: string };
  summary?: string;
  commits?: unknown;
  unsettled?: string[];
  node?: string;
  branch?: string;
}

interface BlockBase {
  id: string;
  at: number;
}

export type PersonBlock = BlockBase & {
  kind: 'person';
  text: string;
  images: string[];
  branch?: string;
  queued?: boolean;
  /** Queued for a turn that ended in an error: it never reached the agent. */
  unsent?: boolean;
};
export type ProseBlock = BlockBase & { kind: 'prose'; text: string; streaming: boolean };
export type ActivityBlock = BlockBase & { kind: 'activity'; tools: ToolRow[]; live: boolean };
export type AgentsBlock = BlockBase & { kind: 'agents'; agents: string[]; rev: number };
export type QuestionsBlock = BlockBase & { kind: 'questions'; items: Question[]; from: 'main'; passed?: boolean };
export type NoticeBlock = BlockBase & { kind: 'notice'; text: string; agents: string[] };
export type EndBlock = BlockBase & {
  kind: 'end';
  ok: boolean;
  ms: number;
  steps: number;
  costUsd?: number;
  nodes?: string[];
  reason?: 'stopped' | 'failed';
  message?: string;
};
export type DataBlock = BlockBase & { kind: 'diff' | 'terminal' | 'image'; data: unknown };

export type Block = PersonBlock | ProseBlock | ActivityBlock | AgentsBlock | QuestionsBlock | NoticeBlock | EndBlock | DataBlock;
export type BlockKind = Block['kind'];

export interface LivePhase {
  phase: 'thinking' | 'writing' | 'tool';
  since: number;
}

export interface Snapshot {
  blocks: Block[];
  agents: ReadonlyMap<string, AgentRecord>;
  order: string[];
  budget: { softUsd: number; hardUsd: number } | null;
  live: LivePhase | null;
  todos: TodoItem[];
  todosLive: boolean;
  rev: number;
}

type Ev = Record<string, unknown>;

interface Turn {
  start: number;
  steps: number;
  nodes: string[];
  agentsBlock?: string;
}

const s = (v: unknown): string | undefined => (typeof v === 'string' ? v : undefined);
const n = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);
const isEv = (v: unknown): v is Ev => typeof v === 'object' && v !== null && !Array.isArray(v);

const SUB_STATES: Record<string, AgentState> = { queued: 'queued', running: 'working', done: 'reported', error: 'failed' };
const ENDED: ReadonlySet<string> = new Set(['reported', 'merged', 'failed', 'stopped']);
const NOTICE = /^\[tovrin(?![A-Za-z0-9_])/i;
const ORCH_TOOL = /^mcp__tovrin__(?:agent_|set_budget)/;
const ORCH_EVENTS = new Set([
  'thread.created',
  'thread.pr',
  'budget',
  'agent.spawned',
  'agent.started',
  'agent.state',
  'agent.cost',
  'agent.question',
  'agent.permission',
  'agent.reported',
  'agent.merged',
  'agent.edit',
  'agent.review',
  'lock',
  'notified',
]);

export class TranscriptStore {
  private blocks: Block[] = [];
  private index = new Map<string, number>();
  private agents = new Map<string, AgentRecord>();
  private order: string[] = [];
  private agentBlock = new Map<string, string>();
  private toolBlock = new Map<string, string>();
  private budget: { softUsd: number; hardUsd: number } | null = null;
  private live: LivePhase | null = null;
  private todos: TodoItem[] = [];
  private todosLive = false;
  private clock = 0;
  private seq = 0;
  private rev = 0;
  private turn: Turn | null = null;
  private lastNotice: string | null = null;
  private lastAgents: string | null = null;
  private openQs: string[] = [];
  private queued: string[] = [];
  private asked: number | null = null;
  private orchToolsSeen = new Set<string>();
  private lastActivity: string | null = null;

  constructor(private readonly now: () => number = () => Date.now()) {}

  get size(): number {
    return this.blocks.length;
  }

  snapshot(): Snapshot {
    return {
      blocks: this.blocks.slice(),
      agents: this.agents,
      order: this.order,
      budget: this.budget,
      live: this.live,
      todos: this.todos,
      todosLive: this.todosLive,
      rev: this.rev,
    };
  }

  push(event: unknown): void {
    if (!isEv(event)) return;
    const at = s(event.at);
    const t = at !== undefined ? Date.parse(at) : NaN;
    if (Number.isFinite(t)) this.clock = Math.max(this.clock, t);
    else if (this.clock === 0) this.clock = this.now();
    this.rev++;

    const type = s(event.type);
    if (type === 'person') {
      this.closeTurn();
      if (event.queued !== true) this.passQuestions();
      this.addPerson(event);
    } else if (type === 'block') {
      this.dataBlock(event);
    } else if (type === 'tool.output') {
      this.toolOutput(event);
    } else if (type === 'main') {
      this.main(event);
    } else if (type === 'live') {
      const id = s(event.agent);
      if (id !== undefined) this.updateAgent(id, { activity: s(event.activity) ?? '' });
    } else if (type !== undefined && ORCH_EVENTS.has(type)) {
      this.orchestrator(type, event);
    } else {
      this.runEvent(event);
    }
  }

  // ---- blocks ----

  private add(block: Block): Block {
    let id = block.id;
    if (this.index.has(id)) {
      let i = 1;
      while (this.index.has(`${block.id}-${i}`)) i++;
      id = `${block.id}-${i}`;
    }
    const b = { ...block, id } as Block;
    this.index.set(id, this.blocks.length);
    this.blocks.push(b);
    return b;
  }

  private newId(kind: string): string {
    return `${kind}-${++this.seq}`;
  }

  private get(id: string | null | undefined): Block | undefined {
    if (id == null) return undefined;
    const i = this.index.get(id);
    return i === undefined ? undefined : this.blocks[i];
  }

  private replace(block: Block): void {
    const i = this.index.get(block.id);
    if (i !== undefined) this.blocks[i] = block;
  }

  private last(): Block | undefined {
    return this.blocks[this.blocks.length - 1];
  }

  /** The last block stops streaming when it is streaming prose. */
  private stopProse(): void {
    const b = this.last();
    if (b?.kind === 'prose' && b.streaming) this.replace({ ...b, streaming: false });
  }

  /** The last activity block stops being live. */
  private stopActivity(): void {
    const b = this.get(this.lastActivity);
    if (b?.kind === 'activity' && b.live) this.replace({ ...b, live: false });
  }

  private settle(): void {
    this.todosLive = false;
    for (let i = Math.max(0, this.blocks.length - 6); i < this.blocks.length; i++) {
      const b = this.blocks[i]!;
      if (b.kind === 'prose' && b.streaming) this.blocks[i] = { ...b, streaming: false };
      else if (b.kind === 'activity' && b.live) this.blocks[i] = { ...b, live: false };
    }
  }

  private closeTurn(): void {
    this.settle();
    this.turn = null;
    this.live = null;
  }

  private ensureTurn(): Turn {
    if (!this.turn) {
      this.turn = { start: this.asked ?? this.clock, steps: 0, nodes: [] };
      this.asked = null;
    }
    return this.turn;
  }

  /** A turn ended: its result hands the first queued message to the agent; an error returns them all. */
  private endQueued(delivered: boolean): void {
    const ids = delivered ? this.queued.splice(0, 1) : this.queued.splice(0);
    for (const id of ids) {
      const b = this.get(id);
      if (b?.kind === 'person') this.replace({ ...b, queued: false, ...(delivered ? {} : { unsent: true }) });
    }
  }

  private passQuestions(): void {
    for (const id of this.openQs) {
      const b = this.get(id);
      if (b?.kind === 'questions') this.replace({ ...b, passed: true });
    }
    this.openQs = [];
  }

  private setLive(phase: LivePhase['phase']): void {
    if (this.live?.phase === phase) return;
    this.live = { phase, since: this.live?.since ?? this.clock };
  }

  private addPerson(event: Ev, text = s(event.text) ?? ''): void {
    const images = Array.isArray(event.images) ? event.images.filter((x): x is string => typeof x === 'string') : [];
    const block: PersonBlock = { id: s(event.id) ?? this.newId('person'), kind: 'person', at: this.clock, text, images };
    const branch = s(event.branch);
    if (branch !== undefined) block.branch = branch;
    if (event.queued === true) {
      block.queued = true;
      this.queued.push(block.id);
    }
    this.add(block);
    this.asked = this.clock;
  }

  private dataBlock(event: Ev): void {
    const kind = s(event.kind);
    if (kind !== 'image' && kind !== 'diff' && kind !== 'terminal') return;
    const tool = s(event.tool);
    if (tool !== undefined) {
      const b = this.get(this.toolBlock.get(tool));
      if (b?.kind === 'activity') {
        this.replace({ ...b, tools: b.tools.filter((r) => r.id !== tool) });
        this.toolBlock.delete(tool);
      }
    }
    this.ensureTurn().steps++;
    this.add({ id: s(event.id) ?? this.newId(kind), kind, at: this.clock, data: event.data });
  }

  private updateRow(id: string, change: (row: ToolRow) => ToolRow): boolean {
    const b = this.get(this.toolBlock.get(id));
    if (b?.kind !== 'activity') return false;
    const i = b.tools.findIndex((r) => r.id === id);
    if (i < 0) return false;
    const tools = b.tools.slice();
    tools[i] = change(tools[i]!);
    this.replace({ ...b, tools });
    return true;
  }

  private toolOutput(event: Ev): void {
    const id = s(event.id);
    if (id === undefined) return;
    this.updateRow(id, (r) => {
      const row: ToolRow = { ...r, output: s(event.text) ?? '' };
      const exit = n(event.exit);
      if (exit !== undefined) {
        row.exit = exit;
        if (exit !== 0) row.state = 'error';
      }
      if (isEv(event.input)) row.input = event.input;
      return row;
    });
  }

  private main(event: Ev): void {
    const turn = s(event.turn);
    if (turn !== undefined) {
      if (NOTICE.test(turn)) {
        const notice = this.get(this.lastNotice);
        if (notice?.kind === 'notice' && notice.text === '') {
          this.replace({ ...notice, text: turn });
        } else {
          this.closeTurn();
          this.lastNotice = this.add({ id: this.newId('notice'), kind: 'notice', at: this.clock, text: turn, agents: [] }).id;
        }
        this.turn = null;
      } else {
        this.closeTurn();
        this.passQuestions();
        this.addPerson(event, turn);
      }
    }
    if (isEv(event.event)) this.runEvent(event.event);
  }

  // ---- run events ----

  private runEvent(event: Ev): void {
    switch (s(event.type)) {
      case 'session':
        this.ensureTurn();
        return;
      case 'status': {
        this.ensureTurn();
        const phase = s(event.phase);
        if (phase === 'thinking' || phase === 'writing' || phase === 'tool') this.setLive(phase);
        return;
      }
      case 'text': {
        this.ensureTurn();
        const delta = s(event.delta) ?? '';
        const b = this.last();
        if (b?.kind === 'prose' && b.streaming) {
          this.replace({ ...b, text: b.text + delta });
        } else {
          this.stopActivity();
          this.add({ id: this.newId('prose'), kind: 'prose', at: this.clock, text: delta, streaming: true });
        }
        this.setLive('writing');
        return;
      }
      case 'tool': {
        if (Array.isArray(event.todos)) {
          this.todos = event.todos as TodoItem[];
          this.todosLive = this.todos.some((t) => t.status === 'in_progress');
        }
        const id = s(event.id);
        const state = s(event.state);
        if (id === undefined || (state !== 'running' && state !== 'done' && state !== 'error')) return;
        this.tool(id, s(event.name) ?? '', s(event.summary) ?? '', state, isEv(event.input) ? event.input : undefined);
        return;
      }
      case 'research': {
        const id = s(event.id);
        if (id === undefined) return;
        this.tool(id, s(event.url) !== undefined ? 'WebFetch' : 'WebSearch', s(event.title) ?? '', 'done');
        return;
      }
      case 'subagent':
        this.subagent(event);
        return;
      case 'questions': {
        this.ensureTurn();
        this.stopProse();
        const items = Array.isArray(event.items) ? (event.items as Question[]) : [];
        const b = this.add({ id: this.newId('questions'), kind: 'questions', at: this.clock, items, from: 'main' });
        this.openQs.push(b.id);
        return;
      }
      case 'node': {
        const turn = this.ensureTurn();
        const id = s(event.nodeId);
        if (id !== undefined && !turn.nodes.includes(id)) turn.nodes.push(id);
        return;
      }
      case 'result': {
        this.settle();
        this.endQueued(true);
        const turn = this.turn;
        const turns = n(event.turns) ?? 0;
        const block: EndBlock = {
          id: this.newId('end'),
          kind: 'end',
          at: this.clock,
          ok: event.ok === true,
          ms: n(event.ms) || (turn ? this.clock - turn.start : 0),
          steps: turns > 0 ? Math.max(turn?.steps ?? 0, 1) : (turn?.steps ?? 0),
          costUsd: n(event.costUsd) ?? 0,
        };
        if (turn && turn.nodes.length > 0) block.nodes = turn.nodes.slice();
        this.add(block);
        this.turn = null;
        this.live = null;
        return;
      }
      case 'error': {
        this.settle();
        this.endQueued(false);
        const turn = this.turn;
        const reason = s(event.reason) === 'stopped' ? 'stopped' : 'failed';
        this.add({
          id: this.newId('end'),
          kind: 'end',
          at: this.clock,
          ok: false,
          ms: turn ? this.clock - turn.start : 0,
          steps: turn?.steps ?? 0,
          reason,
          message: s(event.message) ?? '',
        });
        this.turn = null;
        this.live = null;
        return;
      }
      default:
        return;
    }
  }

  private tool(id: string, name: string, summary: string, state: ToolRow['state'], input?: Ev): void {
    const turn = this.ensureTurn();
    if (ORCH_TOOL.test(name)) {
      if (state === 'running' && !this.orchToolsSeen.has(id)) {
        this.orchToolsSeen.add(id);
        turn.steps++;
      }
      return;
    }
    const known = this.updateRow(id, (r) => {
      const row: ToolRow = { ...r, state: r.state === 'error' ? 'error' : state };
      if (summary !== '') row.summary = summary;
      if (state === 'running') delete row.endAt;
      else row.endAt = this.clock;
      if (input) row.input = input;
      return row;
    });
    if (known) {
      if (state === 'running') this.setLive('tool');
      return;
    }
    turn.steps++;
    this.stopProse();
    const row: ToolRow = { id, name, summary, state, at: this.clock };
    if (state !== 'running') row.endAt = this.clock;
    if (input) row.input = input;
    const last = this.last();
    const isCheck = name === 'tovrin_check';
    if (last?.kind === 'activity' && !isCheck && !last.tools.some((r) => r.name === 'tovrin_check')) {
      this.replace({ ...last, tools: [...last.tools, row], live: true });
      this.toolBlock.set(id, last.id);
    } else {
      const b = this.add({ id: this.newId('activity'), kind: 'activity', at: this.clock, tools: [row], live: true });
      this.toolBlock.set(id, b.id);
      this.lastActivity = b.id;
    }
    this.setLive('tool');
  }

  // ---- agents ----

  private bumpAgentBlock(agentId: string): void {
    const b = this.get(this.agentBlock.get(agentId));
    if (b?.kind === 'agents') this.replace({ ...b, rev: b.rev + 1 });
  }

  private updateAgent(id: string, patch: Partial<AgentRecord>, clear: Array<keyof AgentRecord> = []): AgentRecord | undefined {
    const a = this.agents.get(id);
    if (!a) return undefined;
    const next: AgentRecord = { ...a, ...patch };
    for (const k of clear) delete next[k];
    this.agents.set(id, next);
    this.bumpAgentBlock(id);
    return next;
  }

  private join(record: AgentRecord): void {
    this.agents.set(record.id, record);
    this.order.push(record.id);
    let block = this.get(record.parent !== undefined ? this.agentBlock.get(record.parent) : undefined);
    if (block?.kind !== 'agents') block = this.get(this.turn?.agentsBlock);
    if (block?.kind !== 'agents' && !this.turn) block = this.get(this.lastAgents);
    if (block?.kind !== 'agents') {
      this.stopProse();
      this.stopActivity();
      block = this.add({ id: this.newId('agents'), kind: 'agents', at: this.clock, agents: [], rev: 0 });
      if (this.turn) this.turn.agentsBlock = block.id;
      this.lastAgents = block.id;
    }
    const b = block as AgentsBlock;
    this.replace({ ...b, agents: [...b.agents, record.id], rev: b.rev + 1 });
    this.agentBlock.set(record.id, b.id);
  }

  private subagent(event: Ev): void {
    const raw = s(event.id);
    if (raw === undefined) return;
    const id = `sub:${raw}`;
    const state = SUB_STATES[s(event.state) ?? ''];
    if (!state) return;
    const activity = s(event.activity);
    const existing = this.agents.get(id);
    if (!existing) {
      this.ensureTurn().steps++;
      const name = s(event.name) ?? '';
      const record: AgentRecord = {
        id,
        role: name,
        model: '',
        title: s(event.title) || name,
        parent: 'main',
        native: true,
        state,
        usd: 0,
        spawnedAt: this.clock,
      };
      if (state === 'working') record.startedAt = this.clock;
      if (activity !== undefined) record.activity = activity;
      this.join(record);
      return;
    }
    const patch: Partial<AgentRecord> = { state };
    if (activity !== undefined) patch.activity = activity;
    if (state === 'working' && existing.startedAt === undefined) patch.startedAt = this.clock;
    if (state === 'reported' || state === 'failed') {
      const started = patch.startedAt ?? existing.startedAt;
      const ms = n(event.ms);
      patch.endedAt = started !== undefined && ms !== undefined ? started + ms : this.clock;
    }
    this.updateAgent(id, patch);
  }

  private orchestrator(type: string, e: Ev): void {
    const id = s(e.agent);
    const a = id !== undefined ? this.agents.get(id) : undefined;
    switch (type) {
      case 'budget':
        this.budget = { softUsd: n(e.softUsd) ?? 0, hardUsd: n(e.hardUsd) ?? 0 };
        return;
      case 'agent.spawned': {
        if (id === undefined || a) return;
        this.ensureTurn().steps++;
        const record: AgentRecord = {
          id,
          role: s(e.role) ?? '',
          model: s(e.model) ?? '',
          title: s(e.title) ?? '',
          native: false,
          state: 'queued',
          usd: 0,
          spawnedAt: this.clock,
        };
        const step = s(e.step) ?? (n(e.step) !== undefined ? String(e.step) : undefined);
        if (step !== undefined) record.step = step;
        const parent = s(e.parent);
        if (parent !== undefined) record.parent = parent;
        const branch = s(e.branch);
        if (branch !== undefined) record.branch = branch;
        this.join(record);
        return;
      }
      case 'agent.started':
        if (!a) return;
        this.updateAgent(a.id, {
          ...(a.state === 'queued' ? { state: 'starting' as const } : {}),
          ...(a.startedAt === undefined ? { startedAt: this.clock } : {}),
        });
        return;
      case 'agent.state': {
        const state = s(e.state) as AgentState | undefined;
        if (!a || state === undefined) return;
        const patch: Partial<AgentRecord> = { state };
        const clear: Array<keyof AgentRecord> = [];
        const reason = s(e.reason);
        if (reason !== undefined) patch.reason = reason;
        else clear.push('reason');
        if (a.startedAt === undefined && state === 'working') patch.startedAt = this.clock;
        if (ENDED.has(state)) patch.endedAt = a.endedAt ?? this.clock;
        else clear.push('endedAt');
        if (state !== 'needs_you') clear.push('questions', 'permission');
        this.updateAgent(a.id, patch, clear);
        return;
      }
      case 'agent.cost':
        if (a) this.updateAgent(a.id, { usd: n(e.usd) ?? a.usd });
        return;
      case 'agent.question':
        if (a) this.updateAgent(a.id, { state: 'needs_you', questions: Array.isArray(e.items) ? (e.items as Question[]) : [] });
        return;
      case 'agent.permission':
        if (a)
          this.updateAgent(a.id, {
            state: 'needs_you',
            permission: { requestId: s(e.requestId) ?? '', tool: s(e.tool) ?? '', detail: s(e.detail) ?? '' },
          });
        return;
      case 'agent.reported':
        if (!a) return;
        this.updateAgent(
          a.id,
          {
            state: e.ok === true ? 'reported' : 'failed',
            summary: s(e.summary) ?? '',
            commits: e.commits,
            endedAt: a.endedAt ?? this.clock,
          },
          ['activity'],
        );
        return;
      case 'agent.merged':
        if (a) this.updateAgent(a.id, { state: 'merged', endedAt: a.endedAt ?? this.clock });
        return;
      case 'agent.edit': {
        const node = s(e.node);
        if (!a || node === undefined) return;
        this.updateAgent(a.id, { unsettled: [...(a.unsettled ?? []).filter((x) => x !== node), node] });
        return;
      }
      case 'agent.review': {
        const node = s(e.node);
        if (!a || node === undefined) return;
        this.updateAgent(a.id, { unsettled: (a.unsettled ?? []).filter((x) => x !== node) });
        return;
      }
      case 'lock': {
        const node = s(e.node);
        if (node === undefined) return;
        for (const other of this.agents.values()) if (other.id !== id && other.node === node) this.updateAgent(other.id, {}, ['node']);
        if (a) this.updateAgent(a.id, { node });
        return;
      }
      case 'notified': {
        this.closeTurn();
        const ids = Array.isArray(e.agents) ? e.agents.filter((x): x is string => typeof x === 'string') : [];
        const last = this.last();
        if (last?.kind === 'notice') {
          this.replace({ ...last, agents: [...last.agents, ...ids.filter((x) => !last.agents.includes(x))] });
        } else {
          this.lastNotice = this.add({ id: this.newId('notice'), kind: 'notice', at: this.clock, text: '', agents: ids }).id;
        }
        return;
      }
      default:
        return;
    }
  }
}

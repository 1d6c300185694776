// The composer's logic, without React: the person's choices, messages turned into new runs or
// follow-up turns through one delivery chain, the run and stop generations that make late answers
// and events of stopped runs harmless, held prompts, stop, shell lines, and the two views it
// feeds (the chat state and the transcript items of the docked chat).
//
// No prompt is lost: a prompt held for a turn that ends in an error or a failed result is given
// back to the field and its chat message marked unsent; it is never replayed by a later run.

import { limitPermission } from '../canvas/session';
import { chatReducer, initialChat, latestReply, stateWord, type ChatAction, type ChatState, type UserMessage } from '../chat/chat';
import type { MediaRef, RunHandle, RunRequest, TurnInput } from '../model';
import type { Question, StreamEvent } from '../streams/events';
import {
  answersLine,
  assemblePrompt,
  handNote,
  messageBody,
  type NodeDescription,
  type ShellOutput,
  type Subject,
} from './prompts';
import {
  fileKind,
  initialValues,
  linkReferences,
  newRefId,
  receiveSettings,
  removeSkillToken,
  sameSettings,
  settingsRecord,
  toggleAttachment,
  toMediaRef,
  typedSkills,
  type AgentKind,
  type ComposerReference,
  type ComposerSettings,
  type ComposerValues,
  type Effort,
  type PermissionMode,
} from './settings';

export const TERMINAL_MISSING = 'The terminal is not connected in this build yet.';
export const STOPPED_TEXT = 'Stopped';

/** What the composer needs of the host. */
export interface ComposerHost {
  run(request: RunRequest, onEvent: (event: StreamEvent) => void): Promise<RunHandle>;
}

export interface ComposerTarget {
  id: string;
  title: string;
  frame?: boolean;
  from?: string;
  drawn?: boolean;
}

export interface StillImage {
  src: string;
  live?: string;
  w?: number;
  h?: number;
  caption: string;
  node: string;
}

/** A docked-chat transcript item: a run event, a person message or a block of stills. */
export type TranscriptItem =
  | StreamEvent
  | { type: 'person'; id: string; text: string; images: string[]; branch: string; at: string; queued?: boolean }
  | { type: 'block'; id: string; kind: 'image'; data: { images: StillImage[] } };

export interface ComposerOptions {
  host: ComposerHost;
  /** The page clock in milliseconds. */
  now?: () => number;
  onSettings?(settings: ComposerSettings): void;
  onLive?(running: boolean): void;
  onExpand?(): void;
  onSent?(text: string, subject: Subject | null): void;
  onTurnEnd?(end: { ok: boolean; reply: string }): void;
  describeNode?(id: string): NodeDescription | undefined;
  stills?: { node(id: string): { src: string; live?: string; w?: number; h?: number } | undefined };
  runInTerminal?(command: string, opts: { nodeId?: string; onOutput(chunk: string): void }): Promise<{ nodeId: string; code: number }>;
  onShellNode?(nodeId: string): void;
  /** The canvas page in view (the page of a turn that starts). */
  page?: () => string;
}

export interface ComposerSnapshot {
  values: ComposerValues;
  text: string;
  chat: ChatState;
  items: Array<{ page: string; item: TranscriptItem }>;
  running: boolean;
  state: ReturnType<typeof stateWord>;
  runningEffort: Effort | null;
  appliedSkills: string[];
  project: { root: string; name: string } | null;
  branch: string | null;
  cwd: string | null;
}

type SendKind = 'typed' | 'spoken' | 'push' | 'answers';

interface Prompt {
  prompt: string;
  msgId: string;
  /** The highest permission mode this prompt may run at (a request from someone else). */
  cap?: PermissionMode;
}

export class Composer {
  private values: ComposerValues;
  private text = '';
  private chat: ChatState = initialChat;
  private items: Array<{ page: string; item: TranscriptItem }> = [];
  private project: { root: string; name: string } | null = null;
  private branch: string | null = null;
  private cwd: string | null = null;
  private target: ComposerTarget | null = null;
  private contextNodes: string[] = [];

  private handle: RunHandle | null = null;
  private handleAgent: AgentKind | null = null;
  private handlePermission: PermissionMode | null = null;
  private lastRunAgent: AgentKind | null = null;
  private runGen = 0;
  private stopGen = 0;
  private pending: Prompt[] = [];
  private chain: Promise<void> = Promise.resolve();
  private sentRefs = new Set<string>();
  private reportedShells = new Set<string>();
  private rememberedNodes: string[] = [];
  private runningEffort: Effort | null = null;
  private turnPage = '';
  private turnNodes: string[] = [];
  private appliedSkills: string[] = [];
  private lastShellNode: string | undefined;
  private lastReported = '';
  private lastReceived = '';
  private wasLive = false;
  private disposed = false;

  private readonly now: () => number;
  private readonly listeners = new Set<() => void>();
  private snap: ComposerSnapshot | null = null;

  constructor(
    private readonly opts: ComposerOptions,
    settings?: ComposerSettings | null,
  ) {
    this.now = opts.now ?? Date.now;
    this.values = initialValues(settings);
    if (settings) this.lastReceived = JSON.stringify(settings);
  }

  // ---- observing ----

  subscribe = (fn: () => void): (() => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };

  snapshot = (): ComposerSnapshot => {
    if (!this.snap) {
      this.snap = {
        values: this.values,
        text: this.text,
        chat: this.chat,
        items: this.items,
        running: this.chat.running,
        state: stateWord(this.chat),
        runningEffort: this.runningEffort,
        appliedSkills: this.appliedSkills,
        project: this.project,
        branch: this.branch,
        cwd: this.cwd,
      };
    }
    return this.snap;
  };

  private changed(): void {
    this.snap = null;
    const record = settingsRecord(this.values, { subagents: this.chat.agents.length, state: stateWord(this.chat) });
    const form = JSON.stringify(record);
    if (!sameSettings(JSON.parse(this.lastReported || 'null'), record)) {
      this.lastReported = form;
      this.opts.onSettings?.(record);
    }
    const live = this.chat.running;
    if (live !== this.wasLive) {
      this.wasLive = live;
      this.opts.onLive?.(live);
      if (live) this.opts.onExpand?.();
      else {
        const r = latestReply(this.chat);
        if (r?.phase === 'error' || r?.phase === 'stopped') this.opts.onTurnEnd?.({ ok: false, reply: r.error || 'The run stopped.' });
        else this.opts.onTurnEnd?.({ ok: true, reply: r?.text ?? '' });
      }
    }
    for (const l of this.listeners) l();
  }

  private dispatch(action: ChatAction): void {
    const before = this.chat;
    this.chat = chatReducer(this.chat, action);
    this.restoreUnsent(before);
  }

  /** Messages that just became unsent go back into the field, in order, before what is there. */
  private restoreUnsent(before: ChatState): void {
    const was = new Set(before.msgs.filter((m) => m.role === 'user' && m.unsent).map((m) => m.id));
    const back = this.chat.msgs.filter((m): m is UserMessage => m.role === 'user' && !!m.unsent && !was.has(m.id));
    if (back.length === 0) return;
    const texts = back.map((m) => m.text);
    if (this.text.trim() !== '') texts.push(this.text);
    this.text = texts.join('\n\n');
  }

  // ---- owner inputs ----

  setProject(project: { root: string; name: string } | null, branch: string | null = null): void {
    const changedRoot = project?.root !== this.project?.root;
    this.project = project;
    this.branch = branch;
    if (changedRoot) this.cwd = project?.root ?? null;
    this.changed();
  }

  /** The working folder for runs (a worktree chosen in the branch picker). */
  setWorkingFolder(path: string | null): void {
    this.cwd = path ?? this.project?.root ?? null;
    this.changed();
  }

  setTarget(target: ComposerTarget | null): void {
    const same = JSON.stringify(target) === JSON.stringify(this.target);
    this.target = target;
    // The placeholder follows the target.
    if (!same) this.changed();
  }

  setContextNodes(ids: string[]): void {
    this.contextNodes = ids.slice();
  }

  /** Settings from the session file: taken only when their form changed; the permission only goes down. */
  receive(settings: ComposerSettings | null | undefined): void {
    if (!settings) return;
    const form = JSON.stringify(settings);
    if (sameSettings(JSON.parse(this.lastReceived || 'null'), settings)) return;
    this.lastReceived = form;
    this.values = receiveSettings(this.values, settings);
    // What was received is what the owner has: no need to report it back.
    this.lastReported = JSON.stringify(settingsRecord(this.values, { subagents: this.chat.agents.length, state: stateWord(this.chat) }));
    this.changed();
  }

  get settingsValues(): ComposerValues {
    return this.values;
  }

  private set(values: Partial<ComposerValues>): void {
    this.values = { ...this.values, ...values };
    this.changed();
  }

  chooseAgent(agent: AgentKind, firstModel?: string): void {
    this.set({ agent, ...(firstModel ? { model: firstModel } : {}) });
  }
  chooseModel(model: string): void {
    this.set({ model });
  }
  chooseEffort(effort: Effort): void {
    this.set({ effort });
  }
  choosePermission(permission: PermissionMode): void {
    this.set({ permission });
  }
  setWireframes(on: boolean): void {
    this.set({ flow: on ? 'directions' : 'direct' });
  }
  toggleFolder(path: string): void {
    const f = this.values.folders;
    this.set({ folders: f.includes(path) ? f.filter((x) => x !== path) : [...f, path] });
  }

  /** The field text; typed "/name " tokens pin skills. */
  setText(text: string): void {
    this.text = text;
    const skills = this.values.skills.slice();
    for (const s of typedSkills(text)) if (!skills.includes(s)) skills.push(s);
    if (skills.length !== this.values.skills.length) this.values = { ...this.values, skills };
    this.changed();
  }

  removeSkill(id: string): void {
    this.text = removeSkillToken(this.text, id);
    this.set({ skills: this.values.skills.filter((s) => s !== id) });
  }

  attach(id: string, add = false): void {
    this.set({ attachments: toggleAttachment(this.values.attachments, id, add) });
  }

  removeChip(id: string): void {
    this.set({
      attachments: this.values.attachments.filter((a) => a !== id),
      refs: this.values.refs.filter((r) => r.id !== id),
    });
  }

  /** Files dropped, pasted or chosen: images and videos become references; others are ignored. */
  addFiles(files: Array<{ type: string; name: string; path?: string; objectUrl?: string }>): ComposerReference[] {
    const added: ComposerReference[] = [];
    for (const f of files) {
      const kind = fileKind(f);
      if (!kind) continue;
      added.push({
        id: newRefId(),
        kind,
        name: f.name,
        ...(f.path ? { path: f.path } : {}),
        ...(f.objectUrl && kind === 'image' ? { thumb: f.objectUrl } : {}),
        // A video is studied through its object URL; one known only by its path is taken as it is.
        state: kind === 'image' || !f.objectUrl ? 'ready' : 'studying',
      });
    }
    if (added.length > 0) this.set({ refs: [...this.values.refs, ...added] });
    return added;
  }

  addLinks(text: string): ComposerReference[] {
    const added = linkReferences(text);
    if (added.length > 0) this.set({ refs: [...this.values.refs, ...added] });
    return added;
  }

  /** A reference finished studying (a link's title, a video's poster and length). */
  updateRef(id: string, change: Partial<ComposerReference>): void {
    if (!this.values.refs.some((r) => r.id === id)) return;
    this.set({ refs: this.values.refs.map((r) => (r.id === id ? { ...r, ...change } : r)) });
  }

  // ---- sending ----

  /** Enter or the send button. */
  sendTyped(): void {
    const text = this.text;
    if (text.trimStart().startsWith('!')) {
      this.shellLine(text);
      return;
    }
    this.sendMessage('typed', text);
  }

  /** A spoken utterance aimed at nodes (none when the canvas did not aim it). */
  sendSpoken(text: string, aimed: string[] = []): void {
    this.sendMessage('spoken', text, aimed);
  }

  /**
   * A request the canvas wrote (comment, variations, critique). With `cap` the turn runs at most at
   * that permission mode, whatever the composer is set to (a request from someone else).
   */
  push(text: string, opts: { cap?: PermissionMode } = {}): void {
    this.sendMessage('push', text, [], opts.cap);
  }

  /** The permission mode a prompt runs at: the composer's, lowered to the prompt's cap. */
  private permissionFor(p: Prompt): PermissionMode {
    return p.cap ? (limitPermission(this.values.permission, p.cap) as PermissionMode) : this.values.permission;
  }

  /** Answers to the agent's questions: all of `questions` in order, or the answered ones in order. */
  sendAnswers(answers: Record<string, string[]>, questions?: Question[]): void {
    this.sendMessage('answers', answersLine(answers, questions));
  }

  private sendMessage(kind: SendKind, raw: string, aimedIds: string[] = [], cap?: PermissionMode): void {
    const text = raw.trim();
    if (!text || !this.project) return;
    const aimed = [...new Set(aimedIds)];
    const describe = (id: string): NodeDescription => this.opts.describeNode?.(id) ?? { id, title: id };
    let subject: Subject | null = null;
    if (kind === 'typed' && this.target) subject = { id: this.target.id, title: this.target.title, drawn: !!this.target.drawn };
    else if (kind === 'spoken' && aimed.length === 1) {
      const d = describe(aimed[0]!);
      subject = { id: d.id, title: d.title, drawn: !!d.drawing && d.drawing.svg.trim() !== '' };
    }
    const attachedIds = kind === 'typed' || kind === 'spoken' ? [...new Set([...aimed, ...this.values.attachments])] : [];
    const noteNode = subject ?? (this.target ? { id: this.target.id } : null);
    const note = noteNode && !attachedIds.includes(noteNode.id) ? handNote(describe(noteNode.id).hand) : '';
    const body = messageBody(note, subject, text);

    const shells: ShellOutput[] = [];
    for (const s of this.chat.shells) {
      if (s.state === 'running' || this.reportedShells.has(s.id)) continue;
      this.reportedShells.add(s.id);
      shells.push({ command: s.command, output: s.output, ...(s.code !== undefined ? { code: s.code } : {}) });
    }
    const nodes = attachedIds.map(describe);
    if (attachedIds.length > 0) {
      this.rememberedNodes = attachedIds;
      this.values = { ...this.values, attachments: [] };
    }
    const prompt = assemblePrompt({ shells, nodes, body });

    if (kind === 'typed' || kind === 'spoken') this.opts.onSent?.(text, subject);
    const at = this.now();
    const ms = Math.round(at);
    const images =
      kind === 'typed' || kind === 'spoken'
        ? this.values.refs.filter((r) => r.kind !== 'link' && r.thumb).map((r) => r.thumb!)
        : [];
    const user: UserMessage = {
      id: `u${ms}`,
      role: 'user',
      text,
      images,
      branch: `${this.project.name}/${this.branch || 'main'}`,
    };
    const live = this.chat.running;
    this.dispatch({ type: 'send', user, replyId: `a${ms}`, at, effort: this.values.effort, model: this.values.model });
    if (!live) {
      this.runningEffort = this.values.effort;
      this.turnPage = this.opts.page?.() ?? '';
    }
    this.items = [
      ...this.items,
      {
        page: this.turnPage,
        item: { type: 'person', id: user.id, text, images, branch: user.branch, at: new Date(at).toISOString(), ...(live ? { queued: true } : {}) },
      },
    ];
    for (const s of this.values.skills) if (!this.appliedSkills.includes(s)) this.appliedSkills = [...this.appliedSkills, s];
    if (kind === 'typed') this.text = '';
    this.changed();
    this.deliver({ prompt, msgId: user.id, ...(cap ? { cap } : {}) }, live);
  }

  private deliver(p: Prompt, live: boolean): void {
    const stopGen = this.stopGen;
    this.chain = this.chain.then(() => this.deliverNow(p, live, stopGen)).catch(() => undefined);
  }

  /** Resolves once every prompt handed to the chain so far has been handed to the host. */
  settled(): Promise<void> {
    return this.chain;
  }

  private unsentRefs(): ComposerReference[] {
    return this.values.refs.filter((r) => !this.sentRefs.has(r.id));
  }

  private async deliverNow(p: Prompt, live: boolean, stopGen: number): Promise<void> {
    if (stopGen !== this.stopGen || this.disposed) return;
    if (!this.project) return;
    const refs = this.unsentRefs();
    if (this.handle && (this.values.agent !== this.handleAgent || this.permissionFor(p) !== this.handlePermission)) {
      if (live) {
        this.pending.push(p);
        return;
      }
      const old = this.handle;
      this.handle = null;
      void old.stop().catch(() => undefined);
      return this.startRun(p);
    }
    if (this.handle) {
      const turn: TurnInput = {
        text: p.prompt,
        model: this.values.model,
        effort: this.values.effort,
        flow: this.values.flow,
        media: refs.map(toMediaRef),
      };
      try {
        await this.handle.send(turn);
        for (const r of refs) this.sentRefs.add(r.id);
        return;
      } catch {
        // The run has ended: the prompt starts a new one.
        this.handle = null;
      }
    }
    return this.startRun(p);
  }

  private async startRun(p: Prompt): Promise<void> {
    if (!this.project) return;
    const gen = ++this.runGen;
    const v = this.values;
    const refs = v.refs;
    const nodes = [...new Set([...this.contextNodes, ...(this.target ? [this.target.id] : []), ...this.rememberedNodes])];
    const request: RunRequest = {
      agent: v.agent,
      cwd: this.cwd ?? this.project.root,
      prompt: p.prompt,
      model: v.model,
      effort: v.effort,
      permission: this.permissionFor(p),
      ...(this.chat.sessionId && this.lastRunAgent === v.agent ? { resume: this.chat.sessionId } : {}),
      context: {
        nodes,
        folders: v.folders,
        skills: v.skills,
        images: refs.filter((r) => r.kind === 'image' && r.path).map((r) => r.path!),
        media: refs.map(toMediaRef),
        flow: v.flow,
      },
    };
    const agent = v.agent;
    const permission = this.permissionFor(p);
    let handle: RunHandle;
    try {
      handle = await this.opts.host.run(request, (e) => this.onRunEvent(gen, e));
    } catch (e) {
      if (gen !== this.runGen) return;
      const message = e instanceof Error ? e.message : String(e);
      this.dispatch({ type: 'failed', message, at: this.now() });
      this.addItem({ type: 'error', runId: this.chat.runId ?? '', message, reason: 'failed' });
      this.changed();
      return;
    }
    if (gen !== this.runGen || this.disposed) {
      // Stopped or replaced while it was starting.
      void handle.stop().catch(() => undefined);
      return;
    }
    this.handle = handle;
    this.handleAgent = agent;
    this.handlePermission = permission;
    this.lastRunAgent = agent;
    // Only what the run carries counts as sent: images with a path go in its context; links and
    // videos wait for the next follow-up turn, which carries them.
    for (const r of refs) if (r.kind === 'image' && r.path) this.sentRefs.add(r.id);
  }

  private addItem(item: TranscriptItem): void {
    this.items = [...this.items, { page: this.turnPage, item }];
  }

  private onRunEvent(gen: number, e: StreamEvent): void {
    if (gen !== this.runGen || this.disposed) return;
    const at = this.now();
    if (e.type === 'error') {
      this.handle = null;
      this.pending = [];
    }
    if (e.type === 'result' && !e.ok && this.pending.length > 0) {
      // Held prompts of a failed turn go back to the field.
      const ids = new Set(this.pending.map((p) => p.msgId));
      this.pending = [];
      const before = this.chat;
      this.chat = {
        ...this.chat,
        msgs: this.chat.msgs.map((m) => (m.role === 'user' && ids.has(m.id) ? { ...m, queued: false, unsent: true } : m)),
      };
      this.restoreUnsent(before);
    }
    this.dispatch({ type: 'event', e, at });
    if (e.type === 'node' && !this.turnNodes.includes(e.nodeId)) this.turnNodes.push(e.nodeId);
    if (e.type === 'result' || e.type === 'error') {
      const images: StillImage[] = [];
      for (const id of this.turnNodes) {
        const still = this.opts.stills?.node(id);
        if (!still) continue;
        const title = this.opts.describeNode?.(id)?.title;
        images.push({ ...still, caption: title || id, node: id });
      }
      this.turnNodes = [];
      if (images.length > 0)
        this.addItem({ type: 'block', id: `still-${e.runId}-${at.toString(36)}`, kind: 'image', data: { images } });
    }
    this.addItem(e);
    this.changed();
    if (e.type === 'result' && e.ok && this.pending.length > 0) {
      const [first, ...rest] = this.pending;
      this.pending = [];
      const old = this.handle;
      this.handle = null;
      if (old) void old.stop().catch(() => undefined);
      this.chain = this.chain.then(() => this.startRun(first!)).catch(() => undefined);
      for (const p of rest) this.deliver(p, true);
    }
  }

  /** The stop button, Ctrl+. in the field, the tab bar's stop. */
  stop(): void {
    const old = this.handle;
    this.handle = null;
    this.runGen += 1;
    this.stopGen += 1;
    this.pending = [];
    if (old) void old.stop().catch(() => undefined);
    const e: StreamEvent = { type: 'error', runId: this.chat.runId ?? '', message: STOPPED_TEXT, reason: 'stopped' };
    const wasRunning = this.chat.running;
    this.dispatch({ type: 'event', e, at: this.now() });
    if (wasRunning) this.addItem(e);
    this.changed();
  }

  /** The composer goes away: a live run is stopped. */
  dispose(): void {
    this.disposed = true;
    const old = this.handle;
    this.handle = null;
    if (old) void old.stop().catch(() => undefined);
    this.listeners.clear();
  }

  // ---- shell lines ----

  private shellLine(raw: string): void {
    const command = raw.trimStart().slice(1).trim();
    if (!command) return;
    this.text = '';
    const id = `sh${Math.round(this.now())}`;
    this.dispatch({ type: 'shell-start', id, command });
    this.changed();
    const run = this.opts.runInTerminal;
    if (!run) {
      this.dispatch({ type: 'shell-end', id, code: 1, error: TERMINAL_MISSING });
      this.changed();
      return;
    }
    run(command, {
      ...(this.lastShellNode ? { nodeId: this.lastShellNode } : {}),
      onOutput: (chunk) => {
        this.dispatch({ type: 'shell-out', id, chunk });
        this.changed();
      },
    }).then(
      ({ nodeId, code }) => {
        this.lastShellNode = nodeId;
        this.opts.onShellNode?.(nodeId);
        this.dispatch({ type: 'shell-end', id, code, nodeId });
        this.changed();
      },
      (e: unknown) => {
        this.dispatch({ type: 'shell-end', id, code: 1, error: e instanceof Error ? e.message : String(e) });
        this.changed();
      },
    );
  }

  // ---- chat answers and cards (standalone page) ----

  /** Closes a subagent card. */
  closeAgent(key: string): void {
    this.dispatch({ type: 'close-agent', key });
    this.changed();
  }

  answer(msgId: string, qid: string, option: string): void {
    this.dispatch({ type: 'answer', msgId, qid, option });
    this.changed();
  }

  /** "Send answers" of a reply: only when no run is live. */
  sendReplyAnswers(msgId: string): void {
    if (this.chat.running) return;
    const r = this.chat.msgs.find((m) => m.id === msgId && m.role === 'assistant');
    if (!r || r.role !== 'assistant' || !r.questions) return;
    this.dispatch({ type: 'answered', msgId });
    this.sendAnswers(r.answers ?? {}, r.questions);
  }

  /** The placeholder of the field. */
  placeholder(): string {
    if (this.target?.frame) return 'What goes here?';
    if (this.target) return `Ask about ${this.target.title}`;
    if (this.chat.running) return 'Add a follow-up...';
    return 'Ask anything, or type / for skills and tools.';
  }

  /** Media of a run as MediaRefs (for tests and the owner). */
  media(): MediaRef[] {
    return this.values.refs.map(toMediaRef);
  }

  isSent(refId: string): boolean {
    return this.sentRefs.has(refId);
  }
}

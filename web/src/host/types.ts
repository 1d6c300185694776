// The host: the one object through which every screen reaches files, child processes, agents,
// git and the keychain. Records the backend owns pass through unchanged; only the fields the
// interface relies on are typed, the rest stay open.

export type HostKind = 'desktop' | 'bridge' | 'cloud' | 'mock';

/** Ends a subscription. Called once; no callback arrives after it was called. */
export type Unsubscribe = () => void;

export interface Project {
  root: string;
  name: string;
}

export interface CreatedProject extends Project {
  /** "frame-1" when a brief was given, else null. */
  frame: string | null;
}

// ---- canvas records ----

export interface Page {
  id: string;
  name: string;
}

export interface Place {
  page: string;
  x: number;
  y: number;
  w?: number;
  h?: number;
  r?: number;
  o?: number;
  z?: number;
  lock?: boolean;
  hide?: boolean;
}

export interface Link {
  from: string;
  to: string;
}

export interface Group {
  id: string;
  name?: string;
  nodes: string[];
  [key: string]: unknown;
}

export interface CanvasLayout {
  version: number;
  pages: Page[];
  place: Record<string, Place>;
  links: Link[];
  approvals?: Record<string, string>;
  groups?: Group[];
  marks?: unknown[];
  [key: string]: unknown;
}

export interface NodeMeta {
  id: string;
  title: string;
  kind: string;
  w: number;
  h: number;
  entry: string;
  status: string;
  by: string;
  updatedAt: string;
  note?: string;
  group?: string;
  from?: string;
  brief?: string;
  terminal?: unknown;
  check?: unknown;
  [key: string]: unknown;
}

export interface NodeComment {
  id: string;
  x: number;
  y: number;
  text: string;
  author: string;
  state: string;
  at: string;
  [key: string]: unknown;
}

export interface Viewport {
  x: number;
  y: number;
  zoom: number;
  w: number;
  h: number;
}

export interface Session {
  page?: string;
  selection?: string[];
  focused?: string | null;
  viewport: Viewport;
  tool?: string;
  at?: string;
  composer?: unknown;
  edit?: { node: string; elements: string[] } | null;
  pick?: { at?: string; node?: string; elements?: string[] };
  [key: string]: unknown;
}

/** A node as the backend's `canvas` command answers it. */
export interface CanvasNode {
  meta: NodeMeta;
  comments: NodeComment[];
  annotations: string | null;
  url: string;
}

/** The backend's canvas document. */
export interface HostCanvasDoc {
  layout: CanvasLayout;
  nodes: CanvasNode[];
  session?: Session | null;
}

// ---- tabs ----

export type TabView = 'design' | 'code';

export interface Tab {
  root: string;
  name: string;
  view: TabView;
  thread?: string;
}

export interface TabState {
  version: 1;
  tabs: Tab[];
  active: string | null;
  at?: string;
}

// ---- runs ----

export interface RunContext {
  folders?: string[];
  skills?: string[];
  images?: string[];
  nodes?: string[];
  flow?: 'direct' | 'directions';
  [key: string]: unknown;
}

export interface RunRequest {
  agent: string;
  cwd: string;
  prompt: string;
  model?: string;
  effort?: string;
  permission?: string;
  resume?: string;
  context?: RunContext;
  [key: string]: unknown;
}

export interface MediaRef {
  kind: string;
  path?: string;
  url?: string;
  note?: string;
}

export interface TurnInput {
  text: string;
  media: MediaRef[];
  flow?: string;
  model?: string;
  effort?: string;
}

/** One record of a run's stream. The fields beyond `type` and `runId` depend on the type. */
export interface RunEvent {
  type:
    | 'session'
    | 'status'
    | 'text'
    | 'tool'
    | 'research'
    | 'subagent'
    | 'node'
    | 'questions'
    | 'result'
    | 'error';
  runId: string;
  [key: string]: unknown;
}

export interface RunHandle {
  runId: string;
  send(turn: string | TurnInput): Promise<void>;
  stop(): Promise<void>;
}

// ---- other records passed through ----

export type Json = unknown;

export interface TerminalEvent {
  type: 'data' | 'state' | 'removed' | 'approval' | 'approval-resolved';
  root: string;
  [key: string]: unknown;
}

export interface TerminalOpenRequest {
  id?: string;
  title?: string;
  cwd?: string;
  command?: string;
  cols?: number;
  rows?: number;
  by?: string;
}

export interface GitStatus {
  branch: string;
  checkedOut: boolean;
  ahead: number;
  behind: number;
  dirty: number;
  upstream?: string;
  sha: string;
  defaultBranch?: string;
}

export interface PullRequestCheck {
  name: string;
  state: 'passed' | 'failed' | 'pending' | 'skipped';
  url?: string;
}

export interface PullRequest {
  number: number;
  url: string;
  title: string;
  state: 'open' | 'closed' | 'merged';
  draft: boolean;
  mergeable: 'mergeable' | 'conflicting' | 'unknown';
  head: string;
  head_sha: string;
  base: string;
  checks: {
    passed: number;
    failed: number;
    pending: number;
    skipped: number;
    total: number;
    list: PullRequestCheck[];
  };
}

export interface MergeResult {
  merged: boolean;
  message: string;
}

export interface Checkpoint {
  ref: string;
  thread: string;
  turn: string;
  sha: string;
  at: string;
  label: string;
}

export interface RestoreOutcome {
  ref: string;
  backup: Checkpoint;
  removed: string[];
}

export interface AgentState {
  agent: 'claude-code' | 'codex' | 'gemini' | 'cursor';
  installed: boolean;
  connected: boolean;
  [key: string]: unknown;
}

export interface ProviderStatus {
  active: Record<string, string>;
  providers: Array<{ id: string; saved: boolean; fields: Record<string, string> }>;
  storage: unknown;
  fromShell: unknown;
  [key: string]: unknown;
}

export interface UsageRecord {
  version: 1;
  updatedAt: string;
  claude: import('../lib/usage').UsageSnapshot;
}

/** The health report of the agents (its screens own the fields). */
export type HealthReport = Record<string, unknown>;

export interface InboxProject {
  root: string;
  name: string;
}

// ---- the host ----

export interface Host {
  kind: HostKind;

  // projects, dialogs and outside links
  pickProject(): Promise<Project | null>;
  saveFile?(name: string, base64: string): Promise<void>;
  recentProjects(): Promise<Project[]>;
  createProject?(options: { name?: string | null; brief?: string }): Promise<CreatedProject>;
  openUrl(url: string): Promise<void>;

  // canvas and nodes
  canvas(root: string): Promise<HostCanvasDoc>;
  watchCanvas(root: string, onDoc: (doc: HostCanvasDoc) => void): Unsubscribe;
  saveLayout(root: string, layout: CanvasLayout): Promise<void>;
  writeSession(root: string, session: Session): Promise<void>;
  writeNodeFile(root: string, nodeId: string, file: string, contents: string): Promise<void>;
  writeComments(root: string, nodeId: string, comments: NodeComment[]): Promise<void>;
  writeAnnotations(root: string, nodeId: string, svg: string): Promise<void>;
  writeNodeAsset?(root: string, nodeId: string, name: string, base64: string): Promise<string>;
  listNodeAssets?(root: string, nodeId: string): Promise<string[]>;
  ensureNode?(root: string, meta: NodeMeta): Promise<boolean>;
  removeNode(root: string, nodeId: string): Promise<void>;
  trashNode?(root: string, nodeId: string): Promise<string>;
  restoreNode?(root: string, trashed: string): Promise<void>;
  openProject?(root: string): Promise<void>;

  // tabs
  readTabs?(): Promise<TabState>;
  writeTabs?(state: TabState): Promise<void>;
  watchTabs?(onChange: (state: TabState) => void): Unsubscribe;

  // terminals
  terminals(root: string): Promise<Json[]>;
  terminalOpen(root: string, req: TerminalOpenRequest): Promise<Json>;
  terminalInput(root: string, id: string, data: string): Promise<void>;
  terminalResize(root: string, id: string, cols: number, rows: number): Promise<void>;
  terminalKill(root: string, id: string): Promise<void>;
  terminalReplay(root: string, id: string): Promise<{ data: string; offset: number }>;
  terminalApprovals(root: string): Promise<Json[]>;
  terminalApprove(root: string, requestId: string, allow: boolean, scope?: 'once' | 'terminal'): Promise<void>;
  watchTerminals(root: string, onEvent: (event: TerminalEvent) => void): Unsubscribe;

  // runs and agents
  agents(): Promise<Json[]>;
  run(request: RunRequest, onEvent: (event: RunEvent) => void): Promise<RunHandle>;
  agentHealth?(options?: { mcp?: boolean }): Promise<HealthReport>;
  connectStatus?(): Promise<AgentState[]>;
  connectAgent?(agent: string, root?: string | null): Promise<Json>;

  // orchestrator
  orch(root: string, thread?: string | null): Promise<Json>;
  watchOrch(root: string, thread: string, onData: (data: Record<string, unknown>) => void): Unsubscribe;
  orchCommand(root: string, cmd: Record<string, unknown>): Promise<Json>;
  orchSay(root: string, text: string, thread?: string | null): Promise<Json>;
  orchPeek?(root: string): Promise<Json>;
  orchInbox?(projects?: InboxProject[] | null): Promise<Json>;

  // version control
  repoInfo(root: string): Promise<Json>;
  gitStatus?(root: string, options?: { branch?: string | null }): Promise<GitStatus>;
  gitDiff?(root: string, options?: { branch?: string | null; base?: string | null }): Promise<string>;
  gitCommit?(
    root: string,
    options: { message: string; all?: boolean; branch?: string | null },
  ): Promise<{ sha: string }>;
  gitPush?(root: string, options: { branch: string }): Promise<{ remote: string; branch: string }>;
  folders(root: string): Promise<Array<{ path: string; files: number }>>;
  checkout(root: string, branch: string): Promise<void>;
  worktree(root: string, branch: string): Promise<{ path: string; branch: string }>;

  // pull requests
  prFor?(root: string, options: { branch: string }): Promise<PullRequest | null>;
  prCreate?(
    root: string,
    options: { branch: string; base: string; title: string; body: string; draft?: boolean },
  ): Promise<PullRequest>;
  prMerge?(root: string, options: { number: number; method: 'merge' | 'squash' | 'rebase' }): Promise<MergeResult>;

  // checkpoints
  checkpoints?(root: string, thread?: string | null): Promise<Checkpoint[]>;
  checkpoint?(root: string, options: { thread: string; turn: string; label?: string | null }): Promise<Checkpoint>;
  restoreCheckpoint?(root: string, ref: string, options?: { force?: boolean }): Promise<RestoreOutcome>;

  // model providers and secrets
  providers?(): Promise<ProviderStatus>;
  saveProvider?(id: string, fields: Record<string, string>, makeActive?: boolean): Promise<ProviderStatus>;
  removeProvider?(id: string): Promise<ProviderStatus>;
  useProvider?(agent: string, id: string): Promise<ProviderStatus>;
  checkProvider?(id: string): Promise<'ok' | 'refused' | 'unclear'>;
  getSecret(key: string): Promise<string | null>;
  setSecret(key: string, value: string | null): Promise<void>;

  // plan usage
  usage?(): Promise<UsageRecord | null>;
  refreshUsage?(): Promise<UsageRecord>;

  // deep links
  onDeepLink(handler: (url: string) => void): Unsubscribe;
}

/** The text of a host failure: the message of an error object, or the value itself as text. */
export function failureText(err: unknown): string {
  if (err instanceof Error) return err.message;
  if (typeof err === 'string') return err;
  if (err && typeof err === 'object' && typeof (err as { message?: unknown }).message === 'string') {
    return (err as { message: string }).message;
  }
  return String(err);
}

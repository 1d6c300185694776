// The host: the one object through which every screen reaches files, child processes, agents,
// git and the keychain. It is made of facets, one per backend area, each a property of `Host`:
//
//   host.projects    pickProject, recentProjects, createProject?, openProject?, saveFile?,
//                    readTabs?, writeTabs?, watchTabs?
//   host.canvas      read (the `canvas` document), watchCanvas, saveLayout, writeSession,
//                    writeNodeFile, writeComments, writeAnnotations, removeNode, writeNodeAsset?,
//                    listNodeAssets?, ensureNode?, trashNode?, restoreNode?, setAsideNode?,
//                    writeNodeFileIf?
//   host.terminals   list, open, input, resize, kill, replay, approvals, approve, watch
//   host.runs        start (a run and its RunHandle), orch, watchOrch, orchCommand, orchSay,
//                    orchPeek?, orchInbox?
//   host.agents      list (the agents found), agentHealth?, connectStatus?, connectAgent?,
//                    providers?, saveProvider?, removeProvider?, useProvider?, checkProvider?,
//                    getSecret, setSecret, usage?, refreshUsage?
//   host.vcs         repoInfo, gitStatus?, gitDiff?, gitCommit?, gitPush?, folders, checkout,
//                    worktree, prFor?, prCreate?, prMerge?, checkpoints?, checkpoint?,
//                    restoreCheckpoint?
//   host.speech?     start, stop, cancel, watch (the recogniser's events)
//   host.shell       openUrl, onDeepLink, onDroppedFiles?
//
// A `?` marks an optional capability: a screen checks that it is there and leaves its feature
// out when it is not. Every operation answers a promise; a failure rejects with the host's text
// unaltered (show it with `failureText`). Subscriptions (watch…, onDeepLink) return at once a
// function that ends them; no callback arrives after it was called. Project folders (`root`) are
// passed exactly as the host gave them. The records themselves live in ../model.

import type {
  AgentCli,
  AgentState,
  CanvasLayout,
  Checkpoint,
  CreatedProject,
  FolderEntry,
  GitStatus,
  HealthReport,
  HostCanvasDoc,
  InboxProject,
  MergeResult,
  NodeComment,
  NodeMeta,
  Project,
  ProviderStatus,
  PullRequest,
  Pushed,
  Replay,
  RepoInfo,
  RestoreOutcome,
  RunEvent,
  RunHandle,
  RunRequest,
  Session,
  Sha,
  SpeechEvent,
  TabState,
  TerminalEvent,
  TerminalOpenRequest,
  UsageRecord,
  Worktree,
} from '../model';

export type HostKind = 'desktop' | 'bridge' | 'cloud' | 'mock';

/** Ends a subscription. Called once; no callback arrives after it was called. */
export type Unsubscribe = () => void;

/** A record passed through as the backend answered it. */
export type Json = unknown;

/** Projects, the folder and save dialogs, and the open tabs. */
export interface ProjectsFacet {
  pickProject(): Promise<Project | null>;
  recentProjects(): Promise<Project[]>;
  createProject?(options: { name?: string | null; brief?: string }): Promise<CreatedProject>;
  openProject?(root: string): Promise<void>;
  /** Answers the saved file's path, or null when the person cancelled the dialog. */
  saveFile?(name: string, base64: string): Promise<string | null>;
  // A host offers readTabs and writeTabs together.
  readTabs?(): Promise<TabState>;
  writeTabs?(state: TabState): Promise<void>;
  watchTabs?(onChange: (state: TabState) => void): Unsubscribe;
}

/** The project's canvas folder: layout, nodes, comments, drawings and the session. */
export interface CanvasFacet {
  read(root: string): Promise<HostCanvasDoc>;
  watchCanvas(root: string, onDoc: (doc: HostCanvasDoc) => void): Unsubscribe;
  saveLayout(root: string, layout: CanvasLayout): Promise<void>;
  writeSession(root: string, session: Session): Promise<void>;
  writeNodeFile(root: string, nodeId: string, file: string, contents: string): Promise<void>;
  writeComments(root: string, nodeId: string, comments: NodeComment[]): Promise<void>;
  writeAnnotations(root: string, nodeId: string, svg: string): Promise<void>;
  removeNode(root: string, nodeId: string): Promise<void>;
  writeNodeAsset?(root: string, nodeId: string, name: string, base64: string): Promise<string>;
  listNodeAssets?(root: string, nodeId: string): Promise<string[]>;
  ensureNode?(root: string, meta: NodeMeta): Promise<boolean>;
  trashNode?(root: string, nodeId: string): Promise<string>;
  restoreNode?(root: string, trashed: string): Promise<void>;
  /**
   * Moves a node's folder under `.tovrin/.conflicts/` and drops it from the layout; answers where
   * it went (relative to `.tovrin`), "" when the node had no folder.
   */
  setAsideNode?(root: string, nodeId: string): Promise<string>;
  /** Writes a node file only while it still holds `expected` (null: while it does not exist). */
  writeNodeFileIf?(root: string, nodeId: string, file: string, contents: string, expected: string | null): Promise<boolean>;
}

/** The project's terminals and the approvals agents ask through them. */
export interface TerminalsFacet {
  list(root: string): Promise<Json[]>;
  open(root: string, req: TerminalOpenRequest): Promise<Json>;
  input(root: string, id: string, data: string): Promise<void>;
  resize(root: string, id: string, cols: number, rows: number): Promise<void>;
  kill(root: string, id: string): Promise<void>;
  replay(root: string, id: string): Promise<Replay>;
  approvals(root: string): Promise<Json[]>;
  approve(root: string, requestId: string, allow: boolean, scope?: 'once' | 'terminal'): Promise<void>;
  /** Every terminal event of the project; while watched, agents can reach its terminals. */
  watch(root: string, onEvent: (event: TerminalEvent) => void): Unsubscribe;
}

/** Agent runs and the orchestrator. */
export interface RunsFacet {
  start(request: RunRequest, onEvent: (event: RunEvent) => void): Promise<RunHandle>;
  orch(root: string, thread?: string | null): Promise<Json>;
  watchOrch(root: string, thread: string, onData: (data: Record<string, unknown>) => void): Unsubscribe;
  orchCommand(root: string, cmd: Record<string, unknown>): Promise<Json>;
  orchSay(root: string, text: string, thread?: string | null): Promise<Json>;
  orchPeek?(root: string): Promise<Json>;
  orchInbox?(projects?: InboxProject[] | null): Promise<Json>;
}

/** The agents on this machine, their connection, model providers, secrets and plan usage. */
export interface AgentsFacet {
  list(): Promise<AgentCli[]>;
  /** Where each agent stands; `mcp` false skips the MCP listings. */
  agentHealth?(options?: { mcp?: boolean }): Promise<HealthReport>;
  connectStatus?(): Promise<AgentState[]>;
  connectAgent?(agent: string, root?: string | null): Promise<Json>;
  providers?(): Promise<ProviderStatus>;
  saveProvider?(id: string, fields: Record<string, string>, makeActive?: boolean): Promise<ProviderStatus>;
  removeProvider?(id: string): Promise<ProviderStatus>;
  useProvider?(agent: string, id: string): Promise<ProviderStatus>;
  /** Checks the saved key, or `candidate.key` without storing it. */
  checkProvider?(id: string, candidate?: { key: string }): Promise<'ok' | 'refused' | 'unclear'>;
  getSecret(key: string): Promise<string | null>;
  setSecret(key: string, value: string | null): Promise<void>;
  usage?(): Promise<UsageRecord | null>;
  refreshUsage?(): Promise<UsageRecord>;
}

/** Git: status, diffs, commits, branches, pull requests and checkpoints. */
export interface VcsFacet {
  repoInfo(root: string): Promise<RepoInfo>;
  gitStatus?(root: string, options?: { branch?: string | null }): Promise<GitStatus>;
  gitDiff?(root: string, options?: { branch?: string | null; base?: string | null }): Promise<string>;
  gitCommit?(root: string, options: { message: string; all?: boolean; branch?: string | null }): Promise<Sha>;
  gitPush?(root: string, options: { branch: string }): Promise<Pushed>;
  folders(root: string): Promise<FolderEntry[]>;
  checkout(root: string, branch: string): Promise<void>;
  worktree(root: string, branch: string): Promise<Worktree>;
  prFor?(root: string, options: { branch: string }): Promise<PullRequest | null>;
  prCreate?(
    root: string,
    options: { branch: string; base: string; title: string; body: string; draft?: boolean },
  ): Promise<PullRequest>;
  prMerge?(root: string, options: { number: number; method: 'merge' | 'squash' | 'rebase' }): Promise<MergeResult>;
  checkpoints?(root: string, thread?: string | null): Promise<Checkpoint[]>;
  checkpoint?(root: string, options: { thread: string; turn: string; label?: string | null }): Promise<Checkpoint>;
  restoreCheckpoint?(root: string, ref: string, options?: { force?: boolean }): Promise<RestoreOutcome>;
}

/** The native speech recogniser: one session at a time, its text and level as events. */
export interface SpeechFacet {
  start(): Promise<void>;
  stop(): Promise<void>;
  cancel(): Promise<void>;
  watch(onEvent: (event: SpeechEvent) => void): Unsubscribe;
}

/** The application around the interface: outside links and deep links. */
export interface ShellFacet {
  /** Opens an http, https or mailto link with the person's default application. */
  openUrl(url: string): Promise<void>;
  onDeepLink(handler: (url: string) => void): Unsubscribe;
  /** Paths of files dropped on the desktop window, reported just before the page sees the drop. */
  onDroppedFiles?(handler: (paths: string[]) => void): Unsubscribe;
}

export interface Host {
  kind: HostKind;
  projects: ProjectsFacet;
  canvas: CanvasFacet;
  terminals: TerminalsFacet;
  runs: RunsFacet;
  agents: AgentsFacet;
  vcs: VcsFacet;
  speech?: SpeechFacet;
  shell: ShellFacet;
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

// The desktop host: every host operation as a named backend command over a transport, backend
// events as subscriptions, runs through the run stream, and the tab record normalised.

import { mergeRunLine, readUsageReport, type UsageSnapshot } from '../lib/usage';
import { startRun, type RunRewrites, type StreamParsers } from './runStream';
import { runRewrites, streamParsers } from './streamParts';
import { normalizeTabs, tabsKey } from './tabs';
import type { Transport } from './transport';
import type {
  CreatedProject,
  Host,
  HostCanvasDoc,
  HostKind,
  Project,
  TabState,
  TerminalEvent,
  Unsubscribe,
  UsageRecord,
} from './types';

type OrchCallback = (data: Record<string, unknown>) => void;

/** Adapter state shared by every host made in one page. */
export interface PageState {
  orch: { subs: Map<string, Set<OrchCallback>>; installed: Promise<void> | null };
  usage: { started: boolean; lastAnswerAt: number; last: UsageSnapshot | null };
}

export function newPageState(): PageState {
  return {
    orch: { subs: new Map(), installed: null },
    usage: { started: false, lastAnswerAt: 0, last: null },
  };
}

const thisPage = newPageState();

export const USAGE_THROTTLE_MS = 10_000;
export const USAGE_PERIOD_MS = 5 * 60_000;
export const TABS_POLL_MS = 1200;

export interface DesktopOptions {
  kind?: HostKind;
  page?: PageState;
  parsers?: StreamParsers;
  rewrites?: RunRewrites;
  /** Clock for the usage throttle; Date.now by default. */
  now?: () => number;
}

/** The title of a brief: its first five words, trailing punctuation removed, first letter upper case. */
export function briefTitle(brief: string): string {
  const words = brief.trim().replace(/\s+/g, ' ').split(' ').slice(0, 5).join(' ');
  const bare = words.replace(/[.,;:!?]+$/, '');
  return bare.charAt(0).toUpperCase() + bare.slice(1);
}

const none = () => undefined;
const ignore = () => {};

export function desktopHost(transport: Transport, options: DesktopOptions = {}): Host {
  const page = options.page ?? thisPage;
  const now = options.now ?? Date.now;
  const inv = <T = unknown>(cmd: string, args?: Record<string, unknown>) => transport.invoke<T>(cmd, args);
  const nothing = (cmd: string, args?: Record<string, unknown>): Promise<void> => inv(cmd, args).then(none);

  // ---- plan usage ----

  const storeUsage = (snap: UsageSnapshot): Promise<UsageRecord> => {
    page.usage.last = snap;
    const record: UsageRecord = { version: 1, updatedAt: snap.checkedAt, claude: snap };
    return inv('write_usage', { json: JSON.stringify(record) }).then(() => record);
  };

  const refreshUsage = async (): Promise<UsageRecord> => {
    const t = new Date().toISOString();
    const raw = await inv<unknown>('agent_usage_raw');
    page.usage.lastAnswerAt = now();
    return storeUsage(readUsageReport(typeof raw === 'string' ? raw : null, t));
  };

  const throttledRefresh = () => {
    if (now() - page.usage.lastAnswerAt < USAGE_THROTTLE_MS) return;
    refreshUsage().catch(ignore);
  };

  if (!page.usage.started) {
    page.usage.started = true;
    throttledRefresh();
    setInterval(throttledRefresh, USAGE_PERIOD_MS);
  }

  // ---- subscriptions backed by a counted backend watch ----

  /**
   * Listens for `event` and asks the backend to watch `root`. The matching unwatch is sent only
   * after a watch that succeeded, so a failed watch never takes away another subscriber's watch.
   */
  function countedWatch(
    watchCmd: string,
    unwatchCmd: string,
    root: string,
    event: string,
    onPayload: (payload: unknown, live: () => boolean) => void,
  ): Unsubscribe {
    let ended = false;
    let unlisten: (() => void) | null = null;
    const watched = inv(watchCmd, { root }).then(
      () => true,
      () => false,
    );
    transport
      .listen(event, (payload) => {
        if (!ended) onPayload(payload, () => !ended);
      })
      .then((un) => {
        if (ended) un();
        else unlisten = un;
      }, ignore);
    return () => {
      if (ended) return;
      ended = true;
      unlisten?.();
      unlisten = null;
      void watched.then((ok) => {
        if (ok) inv(unwatchCmd, { root }).catch(ignore);
      });
    };
  }

  // ---- orchestrator ----

  const orchKey = (root: string, thread: string) => `${root}\n${thread}`;

  const installOrchListeners = (): Promise<void> => {
    if (page.orch.installed) return page.orch.installed;
    const onEvent = transport.listen('orch-event', (payload) => {
      if (typeof payload !== 'object' || payload === null) return;
      const p = payload as Record<string, unknown>;
      if (p.event !== 'orch' || typeof p.root !== 'string' || typeof p.thread !== 'string') return;
      if (typeof p.data !== 'object' || p.data === null) return;
      const set = page.orch.subs.get(orchKey(p.root, p.thread));
      if (set) for (const cb of [...set]) cb(p.data as Record<string, unknown>);
    });
    const onReady = transport.listen('orch-ready', () => {
      for (const key of page.orch.subs.keys()) {
        const [root, thread] = key.split('\n') as [string, string];
        inv('orch_call', { method: 'watchOrch', params: { root, thread } }).catch((e) =>
          console.error('[orch] re-watch failed', e),
        );
      }
    });
    page.orch.installed = Promise.all([onEvent, onReady]).then(none);
    return page.orch.installed;
  };

  const watchOrch = (root: string, thread: string, onData: OrchCallback): Unsubscribe => {
    const key = orchKey(root, thread);
    let set = page.orch.subs.get(key);
    if (!set) {
      set = new Set();
      page.orch.subs.set(key, set);
      installOrchListeners().then(
        () =>
          inv('orch_call', { method: 'watchOrch', params: { root, thread } }).catch((e) =>
            console.error('[orch] watchOrch failed', e),
          ),
        (e) => console.error('[orch] watchOrch failed', e),
      );
    }
    // A fresh wrapper, so one callback watched twice is two subscriptions.
    const entry: OrchCallback = (d) => onData(d);
    set.add(entry);
    let ended = false;
    return () => {
      if (ended) return;
      ended = true;
      const s = page.orch.subs.get(key);
      if (!s) return;
      s.delete(entry);
      if (s.size === 0) {
        page.orch.subs.delete(key);
        inv('orch_call', { method: 'unwatchOrch', params: { root, thread } }).catch((e) =>
          console.error('[orch] unwatchOrch failed', e),
        );
      }
    };
  };

  /** Params with `key` left out only when the argument is missing (null is sent as null). */
  const withOptional = (params: Record<string, unknown>, key: string, value: unknown) =>
    value === undefined ? params : { ...params, [key]: value };

  // ---- deep links ----

  const onDeepLink = (handler: (url: string) => void): Unsubscribe => {
    let ended = false;
    let unlisten: (() => void) | null = null;
    transport
      .listen('deep-link', (payload) => {
        if (!ended) handler(payload as string);
      })
      .then(async (un) => {
        if (ended) {
          un();
          return;
        }
        unlisten = un;
        const queued = await inv<unknown>('take_deep_links');
        if (!ended && Array.isArray(queued)) for (const url of queued) handler(url as string);
      })
      .catch(ignore);
    return () => {
      ended = true;
      unlisten?.();
      unlisten = null;
    };
  };

  // ---- tabs ----

  const watchTabs = (onChange: (state: TabState) => void): Unsubscribe => {
    let ended = false;
    let busy = false;
    let lastKey: string | null = null;
    const poll = () => {
      if (busy || ended) return;
      busy = true;
      inv<unknown>('read_tabs')
        .then((answer) => {
          const state = normalizeTabs(answer);
          const key = tabsKey(state);
          if (!ended && lastKey !== null && key !== lastKey) onChange(state);
          lastKey = key;
        }, ignore)
        .finally(() => {
          busy = false;
        });
    };
    poll();
    const timer = setInterval(poll, TABS_POLL_MS);
    return () => {
      ended = true;
      clearInterval(timer);
    };
  };

  const host: Host = {
    kind: options.kind ?? 'desktop',

    pickProject: () => inv<Project | null>('pick_project'),
    saveFile: (name, base64) => nothing('save_file', { name, base64 }),
    recentProjects: () => inv<Project[]>('recent_projects'),
    async createProject(opts): Promise<CreatedProject> {
      const brief = (opts.brief ?? '').trim();
      const name = opts.name !== undefined && opts.name !== null ? opts.name : brief !== '' ? briefTitle(brief) : null;
      const project = await inv<Project>('create_project', { name });
      if (brief === '') return { ...project, frame: null };
      const frame = {
        id: 'frame-1',
        title: briefTitle(brief),
        kind: 'frame',
        w: 1440,
        h: 900,
        entry: 'index.html',
        status: 'ready',
        by: 'you',
        updatedAt: new Date().toISOString(),
        brief,
      };
      await inv('write_node_file', {
        root: project.root,
        nodeId: 'frame-1',
        file: 'node.json',
        contents: JSON.stringify(frame, null, 2) + '\n',
      });
      return { ...project, frame: 'frame-1' };
    },
    openUrl: (url) => nothing('open_url', { url }),

    canvas: (root) => inv<HostCanvasDoc>('canvas', { root }),
    watchCanvas: (root, onDoc) =>
      countedWatch('watch_canvas', 'unwatch_canvas', root, 'canvas-changed', (payload, live) => {
        if (payload !== root) return;
        inv<HostCanvasDoc>('canvas', { root }).then((doc) => {
          if (live()) onDoc(doc);
        }, ignore);
      }),
    saveLayout: (root, layout) => nothing('save_layout', { root, layout }),
    writeSession: (root, session) => nothing('write_session', { root, session }),
    writeNodeFile: (root, nodeId, file, contents) => nothing('write_node_file', { root, nodeId, file, contents }),
    writeComments: (root, nodeId, comments) => nothing('write_comments', { root, nodeId, comments }),
    writeAnnotations: (root, nodeId, svg) => nothing('write_annotations', { root, nodeId, svg }),
    writeNodeAsset: (root, nodeId, name, base64) => inv<string>('write_node_asset', { root, nodeId, name, base64 }),
    listNodeAssets: (root, nodeId) => inv<string[]>('list_node_assets', { root, nodeId }),
    ensureNode: (root, meta) => inv<boolean>('ensure_node', { root, nodeId: meta.id, meta }),
    removeNode: (root, nodeId) => nothing('remove_node', { root, nodeId }),

    readTabs: () => inv<unknown>('read_tabs').then(normalizeTabs),
    writeTabs: (state) => nothing('write_tabs', { state }),
    watchTabs,

    terminals: (root) => inv('terminals', { root }),
    terminalOpen: (root, req) => inv('terminal_open', { root, req }),
    terminalInput: (root, id, data) => nothing('terminal_input', { root, id, data }),
    terminalResize: (root, id, cols, rows) => nothing('terminal_resize', { root, id, cols, rows }),
    terminalKill: (root, id) => nothing('terminal_kill', { root, id }),
    terminalReplay: (root, id) => inv('terminal_replay', { root, id }),
    terminalApprovals: (root) => inv('terminal_approvals', { root }),
    terminalApprove: (root, requestId, allow, scope) =>
      nothing('terminal_approve', { root, requestId, allow, scope: scope ?? 'once' }),
    watchTerminals: (root, onEvent) =>
      countedWatch('terminal_watch', 'terminal_unwatch', root, 'terminal', (payload) => {
        if (typeof payload === 'object' && payload !== null && (payload as TerminalEvent).root === root) {
          onEvent(payload as TerminalEvent);
        }
      }),

    agents: () => inv('agents'),
    run: (request, onEvent) =>
      startRun(
        {
          transport,
          parsers: options.parsers ?? streamParsers(),
          rewrites: options.rewrites ?? runRewrites(),
          onRateLimit(record) {
            const next = mergeRunLine(page.usage.last, record, new Date().toISOString());
            if (next) storeUsage(next).catch(ignore);
          },
          onExit: throttledRefresh,
        },
        request,
        onEvent,
      ),
    connectStatus: () => inv('connect_status'),
    connectAgent: (agent, root) => inv('connect_agent', withOptional({ agent }, 'root', root)),

    orch: (root, thread) => inv('orch_call', { method: 'orch', params: withOptional({ root }, 'thread', thread) }),
    watchOrch,
    orchCommand: (root, cmd) => inv('orch_call', { method: 'orchCommand', params: { root, cmd: { ...cmd } } }),
    orchSay: (root, text, thread) =>
      inv('orch_call', { method: 'orchSay', params: withOptional({ root, text }, 'thread', thread) }),
    orchPeek: (root) => inv('orch_call', { method: 'orchPeek', params: { root } }),
    orchInbox: (projects) => inv('orch_call', { method: 'orchInbox', params: withOptional({}, 'projects', projects) }),

    repoInfo: (root) => inv('repo_info', { root }),
    gitStatus: (root, o) => inv('git_status', { root, branch: o?.branch ?? null }),
    gitDiff: (root, o) => inv<string>('git_diff', { root, branch: o?.branch ?? null, base: o?.base ?? null }),
    gitCommit: (root, o) =>
      inv('git_commit', { root, message: o.message, all: o.all === true, branch: o.branch ?? null }),
    gitPush: (root, o) => inv('git_push', { root, branch: o.branch }),
    folders: (root) => inv('folders', { root }),
    checkout: (root, branch) => nothing('checkout', { root, branch }),
    worktree: (root, branch) => inv('worktree', { root, branch }),

    prFor: (root, o) => inv('pr_for', { root, branch: o.branch }),
    prCreate: (root, o) =>
      inv('pr_create', { root, branch: o.branch, base: o.base, title: o.title, body: o.body, draft: o.draft === true }),
    prMerge: (root, o) => inv('pr_merge', { root, number: o.number, method: o.method }),

    checkpoints: (root, thread) => inv('list_checkpoints', { root, thread: thread ?? null }),
    checkpoint: (root, o) =>
      inv('create_checkpoint', { root, thread: o.thread, turn: o.turn, label: o.label ?? null }),
    restoreCheckpoint: (root, ref, o) =>
      inv('restore_checkpoint', { root, checkpoint: ref, force: o?.force === true }),

    providers: () => inv('providers_status'),
    saveProvider: (id, fields, makeActive) => inv('save_provider', { id, fields, makeActive: makeActive === true }),
    removeProvider: (id) => inv('remove_provider', { id }),
    useProvider: (agent, id) => inv('use_provider', { agent, id }),
    checkProvider: (id) => inv('check_provider', { id }),
    getSecret: (key) => inv<string | null>('get_secret', { key }),
    setSecret: (key, value) => nothing('set_secret', { key, value }),

    usage: () => inv<UsageRecord | null>('read_usage'),
    refreshUsage,

    onDeepLink,
  };
  return host;
}

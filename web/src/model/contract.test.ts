// The wire contract between this interface and the native backend, read from both sources:
// the records of this folder against the field tables of the C++ headers (`Fields<R>::list`),
// and the commands the desktop host invokes, with their argument keys, against the command
// table in src/app/commands.cpp.

import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { desktopHost, newPageState } from '../host/desktop';
import { FakeTransport, flush } from '../host/fakeTransport';
import type { Host } from '../host/types';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
const modelDir = dirname(fileURLToPath(import.meta.url));

// ---- reading the C++ side ----

function headers(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) return headers(p);
    return name.endsWith('.hpp') ? [p] : [];
  });
}

function withoutComments(text: string): string {
  return text.replace(/\/\*[\s\S]*?\*\//g, '').replace(/\/\/[^\n]*/g, '');
}

/** Record name to its JSON keys, from every `Fields<…>` table of the sources. */
export function nativeRecords(sources: string[]): Map<string, string[]> {
  const records = new Map<string, string[]>();
  for (const text of sources.map(withoutComments)) {
    const re = /struct\s+Fields<[^{]*\{([\s\S]*?)\n\s*\};/g;
    for (let m = re.exec(text); m; m = re.exec(text)) {
      const body = m[1]!;
      const name = /name\s*=\s*"(\w+)"/.exec(body)?.[1];
      if (!name) continue;
      const keys = [...body.matchAll(/\b(?:required|defaulted|optional|nullable|unless_empty)\("(\w+)"/g)].map((k) => k[1]!);
      records.set(name, keys);
    }
  }
  return records;
}

/** Command name to the argument keys its handler reads, from the command table's source. */
export function nativeCommands(source: string): Map<string, string[]> {
  const text = withoutComments(source);
  const commands = new Map<string, string[]>();
  const starts = [...text.matchAll(/\{"(\w+)",\s*Runs::/g)];
  starts.forEach((m, i) => {
    const body = text.slice(m.index!, starts[i + 1]?.index ?? text.length);
    const keys = new Set<string>();
    for (const k of body.matchAll(/\bc\.(?:arg|opt)<.*?>\("(\w+)"\)/g)) keys.add(k[1]!);
    for (const k of body.matchAll(/\bc\.(?:channel|has)\("(\w+)"\)/g)) keys.add(k[1]!);
    for (const k of body.matchAll(/\bc\.args\(\)(?:\.contains\(|\[)"(\w+)"/g)) keys.add(k[1]!);
    for (const k of body.matchAll(/\bc\.root\(\s*(?:"(\w+)")?\s*\)/g)) keys.add(k[1] ?? 'root');
    commands.set(m[1]!, [...keys].sort());
  });
  return commands;
}

// ---- reading this side ----

/** Interface name to its property names (index signatures left out), from this folder's modules. */
export function interfaceRecords(sources: string[]): Map<string, string[]> {
  const records = new Map<string, string[]>();
  for (const text of sources) {
    const file = ts.createSourceFile('model.ts', text, ts.ScriptTarget.ES2022, true);
    file.forEachChild((node) => {
      if (!ts.isInterfaceDeclaration(node)) return;
      const keys = node.members.flatMap((member) =>
        ts.isPropertySignature(member) && (ts.isIdentifier(member.name) || ts.isStringLiteral(member.name))
          ? [member.name.text]
          : [],
      );
      records.set(node.name.text, keys);
    });
  }
  return records;
}

// ---- the pairs ----

/** Records of this folder and the native record each is, with keys only this side has. */
const PAIRS: Array<[ts: string, native: string, interfaceOnly?: string[]]> = [
  ['Page', 'Page'],
  ['Place', 'Place'],
  ['Link', 'Link'],
  ['Group', 'Group'],
  ['CanvasLayout', 'CanvasLayout'],
  ['Viewport', 'Viewport'],
  // `edit` goes out with every session and `pick` may come back from the file; the backend keeps
  // neither in its record.
  ['Session', 'Session', ['edit', 'pick']],
  ['NodeCheck', 'NodeCheck'],
  ['NodeMeta', 'NodeMeta'],
  ['NodeComment', 'NodeComment'],
  ['CanvasNode', 'CanvasNode'],
  ['HostCanvasDoc', 'CanvasDoc'],
  ['RunContext', 'RunContext'],
  ['RunRequest', 'RunRequest'],
  ['MediaRef', 'MediaRef'],
  ['TurnInput', 'TurnInput'],
  ['ModelOption', 'ModelOption'],
  ['AgentCli', 'AgentCli'],
  ['Head', 'Head'],
  ['RepoInfo', 'RepoInfo'],
  ['Worktree', 'Worktree'],
  ['FolderEntry', 'FolderEntry'],
  ['GitStatus', 'GitStatus'],
  ['PullRequestCheck', 'PrCheck'],
  ['PullRequestChecks', 'PrChecks'],
  ['PullRequest', 'PullRequest'],
  ['MergeResult', 'MergeResult'],
  ['Checkpoint', 'Checkpoint'],
  ['RestoreOutcome', 'RestoreOutcome'],
  ['Sha', 'Sha'],
  ['Pushed', 'Pushed'],
];

/**
 * Records of this folder that have no native field table: the backend passes them as plain JSON
 * (the tab file, terminal and provider records, run events) or they never cross the wire.
 */
const INTERFACE_ONLY_RECORDS = new Set([
  'Project',
  'CreatedProject',
  'Tab',
  'TabState',
  'InboxProject',
  'RunEvent',
  'RunHandle',
  'TerminalEvent',
  'TerminalOpenRequest',
  'Replay',
  'AgentState',
  'ProviderStatus',
  'UsageRecord',
]);

/**
 * Commands of the backend that the host does not call: the screens that use them are not built
 * yet (the agents' browser setup, the agent probe of the health screen, the provider a run is
 * about to use is read by the run stream itself and so is listed by the host samples).
 */
const NOT_CALLED_YET = new Set(['browser_status', 'browser_install', 'browser_answer']);

/** Argument keys the backend reads but the host never sends: none today. */
const KEYS_NOT_SENT: Record<string, string[]> = {};

function modelSources(): string[] {
  return readdirSync(modelDir)
    .filter((f) => f.endsWith('.ts') && !f.endsWith('.test.ts'))
    .map((f) => readFileSync(join(modelDir, f), 'utf8'));
}

describe('records', () => {
  const native = nativeRecords(headers(join(repo, 'src')).map((p) => readFileSync(p, 'utf8')));
  const mine = interfaceRecords(modelSources());

  it('every record of this folder is paired with a native record or named as this side\'s own', () => {
    const paired = new Set(PAIRS.map(([t]) => t));
    const loose = [...mine.keys()].filter((n) => !paired.has(n) && !INTERFACE_ONLY_RECORDS.has(n));
    expect(loose).toEqual([]);
  });

  it.each(PAIRS)('%s has the keys of the native %s', (tsName, nativeName, interfaceOnly = []) => {
    const theirs = native.get(nativeName);
    const ours = mine.get(tsName);
    expect(theirs, `no field table named ${nativeName}`).toBeDefined();
    expect(ours, `no interface named ${tsName}`).toBeDefined();
    expect(ours!.filter((k) => !interfaceOnly.includes(k)).sort()).toEqual([...theirs!].sort());
  });
});

describe('reading the sources', () => {
  it('finds every key of a field table, whatever kind of field', () => {
    const text = `
      // template <> struct Fields<Old> { static constexpr std::string_view name = "Old"; };
      template <>
      struct Fields<vcs::Thing> {
          using T = vcs::Thing;
          static constexpr std::string_view name = "Thing";
          static constexpr auto list = std::tuple{required("a", &T::a), defaulted("b", &T::b),
              optional("c", &T::c), nullable("d", &T::d), unless_empty("e", &T::e)};
      };`;
    expect([...nativeRecords([text])]).toEqual([['Thing', ['a', 'b', 'c', 'd', 'e']]]);
  });

  it('finds the argument keys of each command however the handler reads them', () => {
    const text = `
        {"one", Runs::Pool, [](const Call& c) -> Outcome {
             auto root = c.arg<std::string>("root");
             auto list = c.arg<std::vector<std::string>>("list");
             auto maybe = c.opt<std::optional<std::string>>("maybe");
             return x(c.channel("onLine"), c.args().contains("params"));
         }},
        // {"commented", Runs::Pool, ...
        {"two", Runs::Main, [](const Call& c) -> Outcome { TRY(auto f, c.root()); return y(f); }},
        {"three", Runs::Pool, [](const Call&) -> Outcome { return z(); }},`;
    expect([...nativeCommands(text)]).toEqual([
      ['one', ['list', 'maybe', 'onLine', 'params', 'root']],
      ['two', ['root']],
      ['three', []],
    ]);
  });

  it('finds the properties of each interface, not its index signature', () => {
    const text = `export interface A { a: string; b?: number; 'c': boolean; [key: string]: unknown; m(): void }`;
    expect([...interfaceRecords([text])]).toEqual([['A', ['a', 'b', 'c']]]);
  });
});

// ---- commands ----

type Sample = (h: Host) => unknown;

/** Ends a subscription once it is set up, so that both its start and its end are seen. */
async function endLater(end: () => void): Promise<void> {
  await flush();
  end();
}

/**
 * One call of every host operation, with every optional argument given, so that the keys the
 * host sends are all seen. A host operation without a sample fails the test below.
 */
const SAMPLES: Record<string, Sample> = {
  'projects.pickProject': (h) => h.projects.pickProject(),
  'projects.recentProjects': (h) => h.projects.recentProjects(),
  'projects.createProject': (h) => h.projects.createProject!({ name: 'n', brief: 'a brief' }),
  'projects.saveFile': (h) => h.projects.saveFile!('a.png', 'AA=='),
  'projects.readTabs': (h) => h.projects.readTabs!(),
  'projects.writeTabs': (h) => h.projects.writeTabs!({ version: 1, tabs: [], active: null }),
  'projects.watchTabs': (h) => endLater(h.projects.watchTabs!(() => {})),
  'canvas.read': (h) => h.canvas.read('/p'),
  'canvas.watchCanvas': (h) => endLater(h.canvas.watchCanvas('/p', () => {})),
  'canvas.saveLayout': (h) => h.canvas.saveLayout('/p', { version: 1, pages: [], place: {}, links: [] }),
  'canvas.writeSession': (h) => h.canvas.writeSession('/p', { viewport: { x: 0, y: 0, zoom: 1, w: 1, h: 1 } }),
  'canvas.writeNodeFile': (h) => h.canvas.writeNodeFile('/p', 'n', 'index.html', ''),
  'canvas.writeComments': (h) => h.canvas.writeComments('/p', 'n', []),
  'canvas.writeAnnotations': (h) => h.canvas.writeAnnotations('/p', 'n', '<svg/>'),
  'canvas.removeNode': (h) => h.canvas.removeNode('/p', 'n'),
  'canvas.writeNodeAsset': (h) => h.canvas.writeNodeAsset!('/p', 'n', 'a.png', 'AA=='),
  'canvas.listNodeAssets': (h) => h.canvas.listNodeAssets!('/p', 'n'),
  'canvas.ensureNode': (h) => h.canvas.ensureNode!('/p', { id: 'n' } as never),
  'canvas.setAsideNode': (h) => h.canvas.setAsideNode!('/p', 'n'),
  'canvas.writeNodeFileIf': (h) => h.canvas.writeNodeFileIf!('/p', 'n', 'index.html', '', null),
  'terminals.list': (h) => h.terminals.list('/p'),
  'terminals.open': (h) => h.terminals.open('/p', {}),
  'terminals.input': (h) => h.terminals.input('/p', 't', 'ls\r'),
  'terminals.resize': (h) => h.terminals.resize('/p', 't', 80, 24),
  'terminals.kill': (h) => h.terminals.kill('/p', 't'),
  'terminals.replay': (h) => h.terminals.replay('/p', 't'),
  'terminals.approvals': (h) => h.terminals.approvals('/p'),
  'terminals.approve': (h) => h.terminals.approve('/p', 'r', true, 'terminal'),
  'terminals.watch': (h) => endLater(h.terminals.watch('/p', () => {})),
  'runs.start': async (h) => {
    const run = await h.runs.start({ agent: 'claude', cwd: '/p', prompt: 'x' }, () => {});
    await run.send('more');
    await run.stop();
  },
  'runs.orch': (h) => h.runs.orch('/p', 't'),
  'runs.watchOrch': (h) => endLater(h.runs.watchOrch('/p', 't', () => {})),
  'runs.orchCommand': (h) => h.runs.orchCommand('/p', {}),
  'runs.orchSay': (h) => h.runs.orchSay('/p', 'hi', 't'),
  'runs.orchPeek': (h) => h.runs.orchPeek!('/p'),
  'runs.orchInbox': (h) => h.runs.orchInbox!([]),
  'agents.list': (h) => h.agents.list(),
  'agents.agentHealth': (h) => h.agents.agentHealth!({ mcp: false }),
  'agents.connectStatus': (h) => h.agents.connectStatus!(),
  'agents.connectAgent': (h) => h.agents.connectAgent!('codex', '/p'),
  'agents.providers': (h) => h.agents.providers!(),
  'agents.saveProvider': (h) => h.agents.saveProvider!('x', {}, true),
  'agents.removeProvider': (h) => h.agents.removeProvider!('x'),
  'agents.useProvider': (h) => h.agents.useProvider!('claude', 'x'),
  'agents.checkProvider': async (h) => {
    await h.agents.checkProvider!('x');
    await h.agents.checkProvider!('x', { key: 'k' });
  },
  'agents.getSecret': (h) => h.agents.getSecret('k'),
  'agents.setSecret': (h) => h.agents.setSecret('k', 'v'),
  'agents.usage': (h) => h.agents.usage!(),
  'agents.refreshUsage': (h) => h.agents.refreshUsage!(),
  'vcs.repoInfo': (h) => h.vcs.repoInfo('/p'),
  'vcs.gitStatus': (h) => h.vcs.gitStatus!('/p', { branch: 'b' }),
  'vcs.gitDiff': (h) => h.vcs.gitDiff!('/p', { branch: 'b', base: 'main' }),
  'vcs.gitCommit': (h) => h.vcs.gitCommit!('/p', { message: 'm', all: true, branch: 'b' }),
  'vcs.gitPush': (h) => h.vcs.gitPush!('/p', { branch: 'b' }),
  'vcs.folders': (h) => h.vcs.folders('/p'),
  'vcs.checkout': (h) => h.vcs.checkout('/p', 'b'),
  'vcs.worktree': (h) => h.vcs.worktree('/p', 'b'),
  'vcs.prFor': (h) => h.vcs.prFor!('/p', { branch: 'b' }),
  'vcs.prCreate': (h) => h.vcs.prCreate!('/p', { branch: 'b', base: 'main', title: 't', body: '', draft: true }),
  'vcs.prMerge': (h) => h.vcs.prMerge!('/p', { number: 1, method: 'squash' }),
  'vcs.checkpoints': (h) => h.vcs.checkpoints!('/p', 't'),
  'vcs.checkpoint': (h) => h.vcs.checkpoint!('/p', { thread: 't', turn: '1', label: 'l' }),
  'vcs.restoreCheckpoint': (h) => h.vcs.restoreCheckpoint!('/p', 'r', { force: true }),
  'speech.start': (h) => h.speech!.start(),
  'speech.stop': (h) => h.speech!.stop(),
  'speech.cancel': (h) => h.speech!.cancel(),
  'speech.watch': (h) => endLater(h.speech!.watch(() => {})),
  'shell.openUrl': (h) => h.shell.openUrl('https://example.com'),
  'shell.onDeepLink': (h) => endLater(h.shell.onDeepLink(() => {})),
  'shell.onDroppedFiles': (h) => endLater(h.shell.onDroppedFiles!(() => {})),
};

describe('commands', () => {
  const native = nativeCommands(readFileSync(join(repo, 'src', 'app', 'commands.cpp'), 'utf8'));
  let t: FakeTransport;
  let host: Host;

  beforeEach(() => {
    vi.useFakeTimers();
    t = new FakeTransport();
    t.on('create_project', () => ({ root: '/w/n', name: 'n' }));
    t.on('agent_usage_raw', () => null);
    host = desktopHost(t, { page: newPageState() });
    return () => vi.useRealTimers();
  });

  /** Every command the host sends and the union of the argument keys it sends with each. */
  async function sent(): Promise<Map<string, Set<string>>> {
    for (const sample of Object.values(SAMPLES)) {
      const done = Promise.resolve(sample(host)).catch(() => {});
      await flush();
      await vi.advanceTimersByTimeAsync(3000);
      await done;
    }
    const keys = new Map<string, Set<string>>();
    for (const call of t.calls) {
      const set = keys.get(call.cmd) ?? new Set<string>();
      for (const k of Object.keys(call.args)) set.add(k);
      keys.set(call.cmd, set);
    }
    return keys;
  }

  it('every host operation has a sample call', () => {
    const operations = Object.entries(host).flatMap(([facet, value]) =>
      typeof value === 'object' && value !== null ? Object.keys(value).map((op) => `${facet}.${op}`) : [],
    );
    expect(operations.filter((op) => !(op in SAMPLES))).toEqual([]);
    expect(Object.keys(SAMPLES).filter((s) => !operations.includes(s))).toEqual([]);
  });

  it('every command the host sends is in the command table, with the argument keys its handler reads', async () => {
    const mine = await sent();
    const unknown = [...mine.keys()].filter((cmd) => !native.has(cmd));
    expect(unknown).toEqual([]);
    const differing = [...mine]
      .map(([cmd, keys]) => {
        const theirs = (native.get(cmd) ?? []).filter((k) => !(KEYS_NOT_SENT[cmd] ?? []).includes(k));
        return { cmd, sent: [...keys].sort(), read: theirs };
      })
      .filter((d) => JSON.stringify(d.sent) !== JSON.stringify(d.read));
    expect(differing).toEqual([]);
  });

  it('every command of the table is sent by the host, or waits for its screen', async () => {
    const mine = await sent();
    expect([...native.keys()].filter((cmd) => !mine.has(cmd) && !NOT_CALLED_YET.has(cmd))).toEqual([]);
    expect([...NOT_CALLED_YET].filter((cmd) => mine.has(cmd) || !native.has(cmd))).toEqual([]);
  });
});

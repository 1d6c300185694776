// The one fixture of the browser tests: a real `tovrin-studio serve --port 0` on a fake machine,
// headless Chromium, fixture projects and screenshots.
//
//   import { useE2E, screenshot } from './support';
//   const e2e = useE2E();                           // one serve and one browser for this file
//   it('shows the nodes', async () => {
//     const root = e2e.serve.project('demo', {
//       nodes: [{ id: 'a', title: 'First', html: '<p>first</p>' }],
//       git: true,                                  // a real repository with one commit
//     });
//     const page = await e2e.open('/index.html', { root });
//     ...
//     const png = await screenshot(page);           // $TMPDIR/tovrin-shots/<test name>.png
//     const info = await hostCall(page, 'repo_info', { root });   // a backend command, as the page would
//   });
//
// The fake machine: a temporary HOME (projects under HOME/Tovrin), and a login shell ($SHELL)
// that answers the search path `<bin>:/usr/local/bin:/usr/bin:/bin` (and runs a real bash in the
// host's terminals), where `bin` holds the fake
// agents of tests/fakes (claude, codex, gh; `fakes` replaces or adds names). Their records go to
// `serve.record` (FAKE_RECORD) and `serve.ghCalls` (FAKE_GH_DIR); `env` adds variables for the
// host and so for the fakes it starts. Each file runs beside the others, with its own serve on
// a free port and its own browser.

import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type BrowserContext, type Page } from 'playwright-core';
import { afterAll, beforeAll, expect } from 'vitest';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const FAKES_DIR = join(repo, 'tests', 'fakes');

/** Program name in the fakes folder to its file under tests/fakes. */
export const DEFAULT_FAKES: Readonly<Record<string, string>> = {
  claude: 'runs/claude',
  codex: 'runs/codex',
  gh: 'vcs/gh',
};

export interface ServeOptions {
  /** Programs of the fakes folder: name to a file under tests/fakes, added to DEFAULT_FAKES. */
  fakes?: Record<string, string>;
  /** More variables for the host (and the agents it starts). */
  env?: Record<string, string>;
  /**
   * A private Secret Service (tests/fakes/agents/keyring-session) for the host's keyring, so
   * saved provider keys work; without it the keyring cannot be reached.
   */
  keyring?: boolean;
}

export interface Serve {
  /** The address the development host printed, with its token. */
  url: URL;
  /** The host's process id. */
  pid: number;
  token: string;
  home: string;
  /** Where new projects go: HOME/Tovrin. */
  projects: string;
  /** The fakes folder first on the agents' search path. */
  bin: string;
  /** The JSON-lines record the fake agents append to. */
  record: string;
  /** The folder the fake gh records its calls in. */
  ghCalls: string;
  /** A page address on the development host, with the token. */
  page(path: string, query?: Record<string, string>): string;
  /** Builds a project folder under `projects` and answers its path. */
  project(name: string, spec?: ProjectSpec): string;
  stop(): Promise<void>;
}

const URL_RE = /(https?:\/\/[^\s'"]*[?&]token=[^\s'"&]+[^\s'"]*)/;

export async function startServe(options: ServeOptions = {}): Promise<Serve> {
  const studio = process.env.TOVRIN_STUDIO!;
  const top = mkdtempSync(join(tmpdir(), 'tovrin-e2e-'));
  const home = join(top, 'home');
  const projects = join(home, 'Tovrin');
  const bin = join(top, 'bin');
  const record = join(top, 'record.jsonl');
  const ghCalls = join(top, 'gh-calls');
  for (const d of [home, projects, bin, ghCalls]) mkdirSync(d, { recursive: true });
  for (const [name, file] of Object.entries({ ...DEFAULT_FAKES, ...options.fakes })) {
    symlinkSync(join(FAKES_DIR, file), join(bin, name));
  }
  const keyring = options.keyring ? await startKeyring(top, home) : null;
  const loginShell = join(top, 'login-shell');
  const searchPath = `${bin}:/usr/local/bin:/usr/bin:/bin`;
  // Terminals the host starts (TOVRIN_TERMINAL set) get a real bash on the same search path.
  writeFileSync(
    loginShell,
    `#!/bin/sh\nif [ -n "$TOVRIN_TERMINAL" ]; then PATH='${searchPath}'; export PATH; exec /bin/bash "$@"; fi\n` +
      `printf '__TOVRIN_PATH__%s__TOVRIN_PATH__\\n' '${searchPath}'\n`,
  );
  chmodSync(loginShell, 0o755);

  const child: ChildProcess = spawn(studio, ['serve', '--port', '0'], {
    env: {
      PATH: process.env.PATH ?? '/usr/bin:/bin',
      HOME: home,
      XDG_DATA_HOME: join(home, '.local', 'share'),
      XDG_CONFIG_HOME: join(home, '.config'),
      TOVRIN_PROJECTS_DIR: projects,
      SHELL: loginShell,
      FAKE_RECORD: record,
      FAKE_GH_DIR: ghCalls,
      TOVRIN_BROWSER: 'off',
      ...keyring?.env,
      ...options.env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  const url = await new Promise<URL>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`tovrin-studio serve printed no address in 30 s:\n${output}`)), 30_000);
    const onData = (b: Buffer) => {
      output += b.toString();
      const m = URL_RE.exec(output);
      if (m) {
        clearTimeout(timer);
        resolve(new URL(m[1]!));
      }
    };
    child.stdout!.on('data', onData);
    child.stderr!.on('data', onData);
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`tovrin-studio serve exited with ${code}:\n${output}`));
    });
  });
  const token = url.searchParams.get('token')!;
  return {
    url,
    pid: child.pid!,
    token,
    home,
    projects,
    bin,
    record,
    ghCalls,
    page(path, query = {}) {
      const u = new URL(path, url.origin);
      u.searchParams.set('token', token);
      for (const [k, v] of Object.entries(query)) u.searchParams.set(k, v);
      return u.toString();
    },
    // Made anew each time: a test run again after a failure does not find what the first run wrote.
    project: (name, spec) => {
      const root = join(projects, name);
      rmSync(root, { recursive: true, force: true });
      return buildProject(root, spec, home);
    },
    async stop() {
      child.removeAllListeners('exit');
      if (child.exitCode === null && child.signalCode === null) {
        const gone = new Promise((r) => child.once('exit', r));
        child.kill('SIGTERM');
        const t = setTimeout(() => child.kill('SIGKILL'), 5000);
        await gone;
        clearTimeout(t);
      }
      await keyring?.stop();
      rmSync(top, { recursive: true, force: true });
    },
  };
}

/** Starts a session bus with an unlocked keyring under `home`; answers the variables that reach it. */
async function startKeyring(top: string, home: string): Promise<{ env: Record<string, string>; stop(): Promise<void> }> {
  const runtime = join(top, 'run');
  mkdirSync(runtime, { recursive: true, mode: 0o700 });
  const env = { PATH: process.env.PATH ?? '/usr/bin:/bin', HOME: home, XDG_RUNTIME_DIR: runtime };
  const child = spawn(join(FAKES_DIR, 'agents', 'keyring-session'), [], { env, stdio: ['pipe', 'pipe', 'ignore'] });
  const address = await new Promise<string>((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('the keyring session printed no bus address in 30 s')), 30_000);
    child.stdout!.on('data', (b: Buffer) => {
      out += b.toString();
      const nl = out.indexOf('\n');
      if (nl >= 0) {
        clearTimeout(timer);
        resolve(out.slice(0, nl).trim());
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`the keyring session ended with ${code}`));
    });
  });
  child.removeAllListeners('exit');
  return {
    env: { DBUS_SESSION_BUS_ADDRESS: address, XDG_RUNTIME_DIR: runtime },
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      const gone = new Promise((r) => child.once('exit', r));
      child.stdin!.end();
      const t = setTimeout(() => child.kill('SIGKILL'), 10_000);
      await gone;
      clearTimeout(t);
    },
  };
}

// ---- fixture projects ----

export interface NodeSpec {
  id: string;
  title?: string;
  /** The page of the node's index.html; none when left out. */
  html?: string;
  /** More node.json fields (kind, w, h, status, by, ...), over the defaults. */
  meta?: Record<string, unknown>;
  /** Its place on the canvas; null for none. By default on the first page, in a row. */
  place?: Record<string, unknown> | null;
  /** More files of the node folder: name to contents. */
  files?: Record<string, string>;
}

export interface ProjectSpec {
  pages?: Array<{ id: string; name: string }>;
  nodes?: NodeSpec[];
  links?: Array<{ from: string; to: string }>;
  /** More canvas.json fields (groups, marks, approvals). */
  layout?: Record<string, unknown>;
  /** Written to .tovrin/session.json when given. */
  session?: Record<string, unknown>;
  /** A git repository on branch "main" with everything committed. */
  git?: boolean;
}

const FIXED_TIME = '2026-01-01T00:00:00.000Z';

/** A project folder with .tovrin/canvas.json and the nodes' folders; answers `root`. */
export function buildProject(root: string, spec: ProjectSpec = {}, home?: string): string {
  const tovrin = join(root, '.tovrin');
  mkdirSync(join(tovrin, 'nodes'), { recursive: true });
  const pages = spec.pages ?? [{ id: 'p1', name: 'Page 1' }];
  const place: Record<string, unknown> = {};
  (spec.nodes ?? []).forEach((n, i) => {
    const dir = join(tovrin, 'nodes', n.id);
    mkdirSync(dir, { recursive: true });
    const meta = {
      id: n.id,
      title: n.title ?? n.id,
      kind: 'component',
      w: 640,
      h: 400,
      entry: 'index.html',
      status: 'ready',
      by: 'you',
      updatedAt: FIXED_TIME,
      ...n.meta,
    };
    writeFileSync(join(dir, 'node.json'), JSON.stringify(meta, null, 2) + '\n');
    if (n.html !== undefined) writeFileSync(join(dir, 'index.html'), n.html);
    for (const [file, text] of Object.entries(n.files ?? {})) {
      mkdirSync(dirname(join(dir, file)), { recursive: true });
      writeFileSync(join(dir, file), text);
    }
    if (n.place !== null) place[n.id] = { page: pages[0]!.id, x: i * 720, y: 0, ...n.place };
  });
  const layout = { version: 1, pages, place, links: spec.links ?? [], ...spec.layout };
  writeFileSync(join(tovrin, 'canvas.json'), JSON.stringify(layout, null, 2) + '\n');
  if (spec.session) writeFileSync(join(tovrin, 'session.json'), JSON.stringify(spec.session, null, 2) + '\n');
  if (spec.git) {
    const env = { ...process.env, HOME: home ?? root, GIT_CONFIG_NOSYSTEM: '1' };
    const git = (...args: string[]) => {
      const r = spawnSync('git', args, { cwd: root, env, encoding: 'utf8' });
      if (r.status !== 0) throw new Error(`git ${args.join(' ')} failed: ${r.stderr}`);
    };
    git('init', '-q', '-b', 'main');
    git('config', 'user.name', 'Tovrin Test');
    git('config', 'user.email', 'test@tovrin.invalid');
    git('add', '-A');
    git('commit', '-q', '-m', 'Start');
  }
  return root;
}

// ---- the browser ----

export interface Browser {
  context: BrowserContext;
  close(): Promise<void>;
}

export async function startBrowser(extraArgs: string[] = []): Promise<Browser> {
  const profile = mkdtempSync(join(tmpdir(), 'tovrin-e2e-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      // Pages a test serves itself through page.route have no network address of their own;
      // without this, Chromium blocks their sockets to the development host on 127.0.0.1.
      '--disable-features=LocalNetworkAccessChecks,LocalNetworkAccessChecksWebSockets',
      ...extraArgs,
    ],
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// ---- one file's fixture ----

export interface E2E {
  readonly serve: Serve;
  readonly browser: Browser;
  /** A new browser page at `path` of the development host (token added). */
  open(path: string, query?: Record<string, string>): Promise<Page>;
}

/** Starts one serve and one browser for the calling test file, and ends them after it. */
export function useE2E(options: ServeOptions & { browserArgs?: string[] } = {}): E2E {
  let serve: Serve | undefined;
  let browser: Browser | undefined;
  beforeAll(async () => {
    [serve, browser] = await Promise.all([startServe(options), startBrowser(options.browserArgs)]);
  });
  afterAll(async () => {
    await browser?.close();
    await serve?.stop();
  });
  return {
    get serve() {
      if (!serve) throw new Error('the development host is not running (use it inside a test)');
      return serve;
    },
    get browser() {
      if (!browser) throw new Error('the browser is not running (use it inside a test)');
      return browser;
    },
    async open(path, query) {
      const page = await this.browser.context.newPage();
      await page.goto(this.serve.page(path, query));
      return page;
    },
  };
}

// ---- commands ----

/**
 * Calls a backend command from inside `page` (a page of the development host, with its token)
 * over a socket of its own, and answers the result; a failure rejects with the command's text.
 */
export async function hostCall<T = unknown>(page: Page, cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const answer = await page.evaluate(
    ({ cmd, args }) =>
      new Promise<{ ok: boolean; result?: unknown; error?: unknown }>((resolve, reject) => {
        const token = new URLSearchParams(location.search).get('token') ?? '';
        const ws = new WebSocket(`ws://${location.host}/ws?token=${encodeURIComponent(token)}`);
        ws.onopen = () => ws.send(JSON.stringify({ id: 1, cmd, args }));
        // A message carries one or more frames, one per line.
        ws.onmessage = (ev) => {
          for (const text of String(ev.data).split('\n')) {
            if (!text) continue;
            const frame = JSON.parse(text) as { id?: number; ok: boolean; result?: unknown; error?: unknown };
            if (frame.id !== 1) continue;
            ws.close();
            resolve(frame);
            return;
          }
        };
        ws.onerror = () => reject(new Error('the development host refused the socket'));
      }),
    { cmd, args },
  );
  if (!answer.ok) throw new Error(typeof answer.error === 'string' ? answer.error : JSON.stringify(answer.error));
  return answer.result as T;
}

// ---- screenshots ----

export const SHOTS_DIR = join(process.env.TMPDIR ?? tmpdir(), 'tovrin-shots');

/** Saves a screenshot of the page as SHOTS_DIR/<name>.png (the running test's name by default); answers the path. */
export async function screenshot(page: Page, name?: string): Promise<string> {
  const base = (name ?? expect.getState().currentTestName ?? 'page').replace(/[^A-Za-z0-9._-]+/g, '-').replace(/^-+|-+$/g, '');
  mkdirSync(SHOTS_DIR, { recursive: true });
  const file = join(SHOTS_DIR, `${base || 'page'}.png`);
  await page.screenshot({ path: file, fullPage: true });
  return file;
}

// ---- files ----

/** Counts the atomic replacements of a file (each write makes a new inode) until stopped. */
export function countReplacements(file: string): { stop(): number } {
  const seen = new Set<number>();
  const look = () => {
    try {
      seen.add(statSync(file).ino);
    } catch {
      // not there yet
    }
  };
  look();
  const before = seen.size;
  const timer = setInterval(look, 10);
  return {
    stop() {
      clearInterval(timer);
      look();
      return seen.size - before;
    },
  };
}

// ---- test pages ----

/**
 * The real host without a browser: `tovrin-studio serve --stdio` (with a temporary HOME) under
 * the interface's own desktop adapter, for tests that drive the canvas folder adapter from Node.
 */
export async function startStdioHost(): Promise<{ host: import('../src/host/types').Host; home: string; stop(): Promise<void> }> {
  const { FrameClient } = await import('../src/host/socket');
  const { desktopHost, newPageState } = await import('../src/host/desktop');
  const top = mkdtempSync(join(tmpdir(), 'tovrin-stdio-'));
  const home = join(top, 'home');
  mkdirSync(home, { recursive: true });
  const child = spawn(process.env.TOVRIN_STUDIO!, ['serve', '--stdio'], {
    env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, '.local', 'share') },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const client = new FrameClient((text) => {
    child.stdin!.write(text + '\n');
  });
  let buffer = '';
  child.stdout!.setEncoding('utf8');
  child.stdout!.on('data', (chunk: string) => {
    buffer += chunk;
    let nl: number;
    while ((nl = buffer.indexOf('\n')) >= 0) {
      const line = buffer.slice(0, nl);
      buffer = buffer.slice(nl + 1);
      if (line.trim()) client.receive(line);
    }
  });
  const host = desktopHost(client, { page: newPageState() });
  return {
    host,
    home,
    async stop() {
      child.stdin!.end();
      await new Promise<void>((resolve) => {
        const timer = setTimeout(() => {
          child.kill('SIGKILL');
          resolve();
        }, 5000);
        child.once('exit', () => {
          clearTimeout(timer);
          resolve();
        });
      });
      rmSync(top, { recursive: true, force: true });
    },
  };
}

/** Reads until `ok` holds or `ms` passes, and answers the last value read. */
export async function waitFor<T>(read: () => T, ok: (v: T) => boolean, ms = 8000): Promise<T> {
  const end = Date.now() + ms;
  let v = read();
  while (!ok(v) && Date.now() < end) {
    await new Promise((r) => setTimeout(r, 50));
    v = read();
  }
  return v;
}

/** Waits until the board's camera stops moving. */
export async function settled(page: Page): Promise<void> {
  let last = '';
  for (let i = 0; i < 40; i++) {
    const now = await page.locator('[data-testid="canvas-world"]').evaluate((el) => (el as HTMLElement).style.transform);
    if (now && now === last) return;
    last = now;
    await page.waitForTimeout(250);
  }
}

/** A project's canvas.json, parsed. */
export const readLayout = (root: string) => JSON.parse(readFileSync(join(root, '.tovrin', 'canvas.json'), 'utf8'));

/**
 * What the fake agents read on their standard input, one entry a run, in order. The agent probes
 * send an empty message of their own; those are left out.
 */
export function agentInputs(serve: Serve): string[] {
  let text = '';
  try {
    text = readFileSync(serve.record, 'utf8');
  } catch {
    return [];
  }
  return text
    .split('\n')
    .filter(Boolean)
    .map((l) => JSON.parse(l) as { stdin?: string })
    .flatMap((r) => (typeof r.stdin === 'string' && r.stdin !== '' ? [r.stdin] : []));
}

/** A new page of the canvas at `size`, once its composer has come up. */
export async function openCanvas(
  e2e: E2E,
  root: string,
  { size = { width: 1200, height: 860 }, query = {} }: { size?: { width: number; height: number }; query?: Record<string, string> } = {},
): Promise<Page> {
  const page = await e2e.browser.context.newPage();
  await page.setViewportSize(size);
  await page.goto(e2e.serve.page('/canvas.html', { root, ...query }));
  await page.getByTestId('composer-input').waitFor({ timeout: 30_000 });
  return page;
}

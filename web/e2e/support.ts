// Starting `tovrin-studio serve` against a temporary HOME, and headless Chromium.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium, type BrowserContext } from 'playwright-core';

export interface Serve {
  /** The address the development host printed, with its token. */
  url: URL;
  token: string;
  home: string;
  /** A page address on the development host, with the token. */
  page(path: string, query?: Record<string, string>): string;
  stop(): Promise<void>;
}

const URL_RE = /(https?:\/\/[^\s'"]*[?&]token=[^\s'"&]+[^\s'"]*)/;

export async function startServe(): Promise<Serve> {
  const studio = process.env.TOVRIN_STUDIO!;
  const home = mkdtempSync(join(tmpdir(), 'tovrin-e2e-home-'));
  mkdirSync(join(home, 'Tovrin'));
  const child: ChildProcess = spawn(studio, ['serve'], {
    env: {
      PATH: process.env.PATH ?? '/usr/bin:/bin',
      HOME: home,
      XDG_DATA_HOME: join(home, '.local', 'share'),
      XDG_CONFIG_HOME: join(home, '.config'),
      TOVRIN_PROJECTS_DIR: join(home, 'Tovrin'),
      SHELL: '/bin/sh',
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
    token,
    home,
    page(path, query = {}) {
      const u = new URL(path, url.origin);
      u.searchParams.set('token', token);
      for (const [k, v] of Object.entries(query)) u.searchParams.set(k, v);
      return u.toString();
    },
    async stop() {
      child.removeAllListeners('exit');
      if (child.exitCode === null) {
        const gone = new Promise((r) => child.once('exit', r));
        child.kill('SIGTERM');
        const t = setTimeout(() => child.kill('SIGKILL'), 5000);
        await gone;
        clearTimeout(t);
      }
      rmSync(home, { recursive: true, force: true });
    },
  };
}

export interface Browser {
  context: BrowserContext;
  close(): Promise<void>;
}

export async function startBrowser(): Promise<Browser> {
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

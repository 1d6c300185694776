// Runs the browser tests. They need the native program (`tovrin-studio serve` serves the built
// interface and the commands) and Debian's Chromium.
import { existsSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const web = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const studio = process.env.TOVRIN_STUDIO ?? resolve(web, '..', 'build', 'tovrin-studio');
const chromium = process.env.CHROMIUM ?? '/usr/bin/chromium';

if (!existsSync(studio)) {
  console.log(`e2e: skipped: ${studio} is missing, so there is no development host (tovrin-studio serve) to test against.`);
  console.log('e2e: build the native program first (bash tools/build), then run npm run e2e again.');
  process.exit(0);
}
if (!existsSync(chromium)) {
  console.error(`e2e: ${chromium} is missing; install the Debian package chromium (tools/deps does).`);
  process.exit(1);
}
const r = spawnSync('npx', ['vitest', 'run', '--config', 'vitest.e2e.config.ts'], {
  cwd: web,
  stdio: 'inherit',
  env: { ...process.env, TOVRIN_STUDIO: studio, CHROMIUM: chromium },
});
process.exit(r.status ?? 1);

import { describe, expect, it } from 'vitest';
import type { ProviderStatus } from '../model';
import { canConnect, connect, doneLine, noteLine, openSheet, sheetProvider, typed, type SheetHost, type SheetState } from './keySheet';
import { keyProvider } from './providers';

function status(id: string, key: string): ProviderStatus {
  return { active: { claude: id, codex: 'subscription' }, providers: [{ id, saved: true, fields: { key } }], storage: 'keychain', fromShell: [] };
}

/** A host that records its calls and answers the check with `verdict`. */
function recordingHost(verdict: 'ok' | 'refused' | 'unclear' | Error, save: ProviderStatus | Error = status('openrouter', '••••WXYZ')) {
  const calls: string[] = [];
  const host: SheetHost = {
    async saveProvider(id, fields, makeActive) {
      calls.push(`save ${id} ${JSON.stringify(fields)} ${makeActive}`);
      if (save instanceof Error) throw save;
      return save;
    },
    async checkProvider(id, candidate) {
      calls.push(`check ${id} ${candidate?.key}`);
      if (verdict instanceof Error) throw verdict;
      return verdict;
    },
  };
  return { host, calls };
}

async function run(s: SheetState, host: SheetHost) {
  const seen: SheetState[] = [];
  let keys = 0;
  const end = await connect(s, host, (x) => seen.push(x), () => keys++);
  return { end, seen, keys };
}

describe('key sheet states', () => {
  it.each([
    ['', null, null, false, ''],
    ['sk-or-v1-123', null, 'openrouter', true, ''],
    ['sk-ant-1', 'openai', 'anthropic', true, ''],
    ['mystery', null, null, false, 'The key does not say whose it is. Pick the provider above.'],
    ['mystery', 'anthropic', 'anthropic', true, ''],
    ['   ', 'openai', 'openai', false, ''],
  ] as const)('text %j, picked %s', (text, picked, provider, enabled, note) => {
    const s = typed(openSheet(picked), text);
    expect(sheetProvider(s)).toBe(provider);
    expect(canConnect(s)).toBe(enabled);
    expect(noteLine(s)).toBe(note);
  });

  it('ignores a preselection that is not a key provider and returns to editing on typing after an error', () => {
    expect(openSheet('vercel').picked).toBeNull();
    expect(openSheet({ provider: 'x' }).picked).toBeNull();
    const err: SheetState = { ...openSheet('openai'), phase: 'error', error: 'bad' };
    expect(noteLine(err)).toBe('bad');
    const again = typed(err, 's');
    expect(again.phase).toBe('edit');
    expect(noteLine(again)).toBe('');
  });
});

describe('connecting a key', () => {
  it('checks the new key first, then saves it with Vun and makes it active', async () => {
    const { host, calls } = recordingHost('ok');
    const { end, seen, keys } = await run(typed(openSheet(null), ' sk-or-v1-abcdWXYZ '), host);
    expect(calls).toEqual(['check openrouter sk-or-v1-abcdWXYZ', 'save openrouter {"key":"sk-or-v1-abcdWXYZ","model":"quillset/vun-router"} true']);
    expect(seen.map((s) => s.busy)).toEqual(['Checking the key with OpenRouter', 'Saving to your system keyring', '']);
    expect(keys).toBe(1);
    expect(end.phase).toBe('done');
    expect(end.text).toBe('');
    expect(end.done).toEqual({ provider: 'openrouter', mask: '••••WXYZ', checked: true });
  });

  it('keeps nothing of a refused key: no save, no change of keys', async () => {
    const { host, calls } = recordingHost('refused');
    const { end, keys } = await run(typed(openSheet('anthropic'), 'sk-ant-bad'), host);
    expect(calls).toEqual(['check anthropic sk-ant-bad']);
    expect(keys).toBe(0);
    expect(end.phase).toBe('error');
    expect(end.text).toBe('');
    expect(noteLine(end)).toBe(
      'Anthropic refused that key, so it was not kept. Copy it again from their key page and paste it here.',
    );
  });

  it.each([
    ['unclear', 'unclear' as const],
    ['a failed check', new Error('curl went away')],
  ])('keeps the key when the check is %s and says the first run will tell', async (_name, verdict) => {
    const { host, calls } = recordingHost(verdict, status('openai', '••••'));
    const { end } = await run(typed(openSheet(null), 'sk-proj-1'), host);
    expect(calls[1]).toBe('save openai {"key":"sk-proj-1"} true');
    expect(end.done).toEqual({ provider: 'openai', mask: '••••', checked: false });
    expect(doneLine(keyProvider('openai')!, '••••', false)).toBe(
      'Key •••• is in your system keyring. Codex runs on your OpenAI platform account. OpenAI did not answer the check just now; the key is kept and the first run will tell.',
    );
  });

  it('counts a host without a key check as unclear', async () => {
    const { host, calls } = recordingHost('ok');
    delete host.checkProvider;
    const { end } = await run(typed(openSheet(null), 'sk-or-1'), host);
    expect(calls).toHaveLength(1);
    expect(end.done?.checked).toBe(false);
  });

  it('shows a failed save as the error and leaves the keys as they were', async () => {
    const { host } = recordingHost('ok', new Error('could not save to the keychain: locked'));
    const { end, keys } = await run(typed(openSheet(null), 'sk-or-1'), host);
    expect(keys).toBe(0);
    expect(end.phase).toBe('error');
    expect(end.error).toBe('could not save to the keychain: locked');
  });

  it('does nothing without a provider or a key', async () => {
    const { host, calls } = recordingHost('ok');
    await run(typed(openSheet(null), 'mystery'), host);
    await run(openSheet('openai'), host);
    expect(calls).toEqual([]);
  });
});

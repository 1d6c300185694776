import { describe, expect, it } from 'vitest';
import {
  checkFields,
  detectKey,
  keyPlaceholder,
  maskKey,
  PROVIDERS,
  providerById,
  readVunCounter,
  savedSummary,
  shortLabel,
  vunDismissed,
  vunPrompted,
  vunShows,
  keyRowText,
  subscriptionText,
  otherWayText,
  otherWays,
} from './providers';

describe('provider table', () => {
  it('lists the eight providers in order with their agents', () => {
    expect(PROVIDERS.map((p) => `${p.id}:${p.agent}`)).toEqual([
      'anthropic:claude',
      'openrouter:claude',
      'vercel:claude',
      'gateway:claude',
      'bedrock:claude',
      'vertex:claude',
      'openai:codex',
      'local:codex',
    ]);
  });

  it.each([
    ['Other gateway (any Anthropic-compatible URL)', 'Other gateway'],
    ['Local model (Ollama, LM Rudeze, any OpenAI-compatible URL)', 'Local model'],
    ['Anthropic API key', 'Anthropic API key'],
    ['A (b) c', 'A (b) c'],
  ])('short label of %s', (label, short) => {
    expect(shortLabel(label)).toBe(short);
  });

  it('refuses an unknown id', () => {
    expect(() => providerById('nope')).toThrow("unknown provider 'nope'");
  });
});

describe('key detection', () => {
  it.each([
    ['sk-or-v1-abcdef', 'openrouter'],
    ['  sk-or-v1-abcdef\n', 'openrouter'],
    ['sk-ant-api03-xyz', 'anthropic'],
    ['sk-proj-123', 'openai'],
    ['sk-123', 'openai'],
    ['or-sk-123', null],
    ['', null],
    ['SK-ANT-upper', null],
  ])('%j is %s', (text, who) => {
    expect(detectKey(text)).toBe(who);
  });

  it.each([
    [null, 'sk-or-...'],
    ['openrouter', 'sk-or-...'],
    ['anthropic', 'sk-ant-...'],
    ['openai', 'sk-...'],
  ] as const)('placeholder when %s is picked', (picked, placeholder) => {
    expect(keyPlaceholder(picked)).toBe(placeholder);
  });
});

describe('mask', () => {
  it.each([
    ['', '••••'],
    ['12345678901', '••••'],
    ['123456789012', '••••9012'],
    ['sk-or-v1-abcdefWXYZ', '••••WXYZ'],
  ])('%j masks as %s', (value, mask) => {
    expect(maskKey(value)).toBe(mask);
  });

  it('summarises saved fields with secrets masked', () => {
    const gateway = providerById('gateway');
    expect(savedSummary(gateway, { id: 'gateway', saved: true, fields: { baseUrl: 'https://gw.example', key: '••••abcd' } })).toBe(
      'https://gw.example, key ••••abcd',
    );
    expect(savedSummary(gateway, { id: 'gateway', saved: false, fields: {} })).toBe('');
  });
});

describe('field rules', () => {
  const long = 'k'.repeat(512);
  it.each([
    ['nope', {}, "unknown provider 'nope'"],
    ['anthropic', {}, 'API key is needed.'],
    ['anthropic', { key: '   ' }, 'API key is needed.'],
    ['anthropic', { key: long }, null],
    ['anthropic', { key: long + 'k' }, 'API key is too long.'],
    ['anthropic', { key: 'ab cd' }, 'API key has a space or an odd character in it. Paste it again.'],
    ['anthropic', { key: 'abécd' }, 'API key has a space or an odd character in it. Paste it again.'],
    ['anthropic', { key: 'ab\x7f' }, 'API key has a space or an odd character in it. Paste it again.'],
    ['anthropic', { key: ' sk-abc \n' }, null],
    ['anthropic', { key: 'sk', token: '' }, 'Anthropic API key has no field called token.'],
    ['gateway', { baseUrl: 'https://gw.example', key: 'k', extra: 'x' }, 'Other gateway has no field called extra.'],
    ['vertex', { projectId: 'p' }, 'Region is needed.'],
    ['bedrock', {}, null],
    ['gateway', { key: 'k' }, 'Base URL is needed.'],
    ['gateway', { baseUrl: 'HTTPS://GW.example', key: 'k' }, null],
    ['gateway', { baseUrl: 'https://', key: 'k' }, 'The base URL must start with https://.'],
    ['gateway', { baseUrl: 'https:///x', key: 'k' }, 'The base URL must start with https://.'],
    ['gateway', { baseUrl: 'http://gw.example', key: 'k' }, 'The base URL must start with https://.'],
    ['gateway', { baseUrl: 'http://localhost:8080/v1', key: 'k' }, null],
    ['gateway', { baseUrl: 'HTTP://[::1]:9', key: 'k' }, null],
    ['gateway', { baseUrl: 'http://localhost.evil.example', key: 'k' }, 'The base URL must start with https://.'],
    ['local', { baseUrl: 'http://box:11434/v1' }, null],
    ['local', { baseUrl: 'http:///v1' }, 'The base URL must start with http:// or https://.'],
    ['local', { baseUrl: 'box:11434' }, 'The base URL must start with http:// or https://.'],
    [
      'local',
      { baseUrl: 'http://box:11434/v1', key: 'lk' },
      'A key is only sent over https:// or to this computer. Use an https:// address, or leave the key empty.',
    ],
    ['local', { baseUrl: 'http://localhost:11434/v1', key: 'lk' }, null],
    ['local', { baseUrl: 'https://box/v1', key: 'lk' }, null],
  ])('%s %j', (id, fields, error) => {
    const r = checkFields(id, fields as Record<string, string>);
    if (error === null) expect(r).toMatchObject({ ok: true });
    else expect(r).toEqual({ ok: false, error });
  });

  it('keeps a saved secret when its field is left empty and drops empty optional fields', () => {
    expect(checkFields('anthropic', { key: '' }, new Set(['key']))).toEqual({ ok: true, fields: {} });
    expect(checkFields('openrouter', { key: ' sk-or-1 ', model: '' })).toEqual({ ok: true, fields: { key: 'sk-or-1' } });
    // A kept key still may not travel over plain http to another machine.
    expect(checkFields('local', { baseUrl: 'http://box', key: '' }, new Set(['key']))).toMatchObject({ ok: false });
  });
});

describe('Vun card counter', () => {
  it.each([
    [null, { count: 0, next: 3 }],
    ['not json', { count: 0, next: 3 }],
    ['[1,2]', { count: 0, next: 3 }],
    ['{"count":2}', { count: 0, next: 3 }],
    ['{"count":"2","next":3}', { count: 0, next: 3 }],
    ['{"count":4,"next":6}', { count: 4, next: 6 }],
  ])('reads %j', (text, counter) => {
    expect(readVunCounter(text)).toEqual(counter);
  });

  it('shows on the 3rd, 6th and 9th prompt while no OpenRouter key is saved', () => {
    let c = readVunCounter(null);
    const shown: number[] = [];
    for (let i = 1; i <= 9; i++) {
      c = vunPrompted(c);
      if (vunShows(c, false)) shown.push(i);
    }
    expect(shown).toEqual([3, 6, 9]);
    expect(vunShows({ count: 3, next: 3 }, true)).toBe(false);
    expect(vunShows({ count: 3, next: 3 }, null)).toBe(false);
    expect(vunShows({ count: 0, next: 0 }, false)).toBe(false);
  });

  it('after {5, 6} the next prompt shows it; a dismissal puts it 10 prompts away', () => {
    const c = vunPrompted({ count: 5, next: 6 });
    expect(c).toEqual({ count: 6, next: 6 });
    expect(vunShows(c, false)).toBe(true);
    const d = vunDismissed(c);
    expect(d).toEqual({ count: 6, next: 16 });
    let e = d;
    const shown: number[] = [];
    for (let i = 0; i < 12; i++) {
      e = vunPrompted(e);
      if (vunShows(e, false)) shown.push(e.count);
    }
    expect(shown).toEqual([16]);
  });
});

describe('what the provider panel says', () => {
  const base = (active: Record<string, string>, saved: Record<string, Record<string, string>>, fromShell: string[] = []) => ({
    active,
    providers: PROVIDERS.map((p) => ({ id: p.id, saved: p.id in saved, fields: saved[p.id] ?? {} })),
    storage: 'keychain',
    fromShell,
  });

  it.each([
    [base({}, {}), 'openrouter', 'Not set. Claude Code runs on your OpenRouter credits, with Vun picking the model for each request.'],
    [base({ claude: 'openrouter' }, { openrouter: { key: '••••WXYZ' } }), 'openrouter', 'Connected key ••••WXYZ, Claude Code runs on it'],
    [base({ claude: 'subscription' }, { anthropic: { key: '••••' } }), 'anthropic', 'Connected key ••••'],
    [base({ codex: 'openai' }, { openai: {} }), 'openai', 'Connected key ••••, Codex runs on it'],
  ] as const)('key row %#', (status, id, text) => {
    expect(keyRowText(status, id)).toBe(text);
  });

  it.each([
    [base({ claude: 'subscription' }, {}, ['claude']), 'claude', 'Your shell sets an API key, so this agent already uses it. Unset it to use your plan.'],
    [base({}, {}), 'codex', 'In use'],
    [base({ claude: 'vercel' }, { vercel: { key: '••••' } }), 'claude', 'The plan you sign in to with the agent itself.'],
  ] as const)('subscription %#', (status, agent, text) => {
    expect(subscriptionText(status, agent)).toBe(text);
  });

  it('describes other ways by use, saved fields or note', () => {
    const s = base({ claude: 'gateway' }, { gateway: { baseUrl: 'https://gw.example', key: '••••abcd' } });
    expect(otherWayText(s, 'gateway', false)).toBe('In use, https://gw.example, key ••••abcd');
    expect(otherWayText(s, 'bedrock', false)).toBe(providerById('bedrock').note);
    expect(otherWayText(s, 'bedrock', true)).toBe('');
    expect(otherWays('claude').map((p) => p.id)).toEqual(['vercel', 'gateway', 'bedrock', 'vertex']);
    expect(otherWays('codex').map((p) => p.id)).toEqual(['local']);
  });
});

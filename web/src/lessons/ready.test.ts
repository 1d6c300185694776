import { describe, expect, it } from 'vitest';
import type { Host } from '../host/types';
import { agentReady } from './extension';

const host = (agents: Record<string, unknown> | undefined) => (agents ? ({ agents } as unknown as Host) : undefined);
const health = (overall: string) => async () => ({ overall });

describe('whether "Show me" can hand its turn to an agent', () => {
  it.each<[string, Host | undefined, boolean]>([
    ['no host', undefined, false],
    ['health says ready', host({ agentHealth: health('ready'), list: async () => [] }), true],
    ['health says nobody is signed in, though agents are found', host({ agentHealth: health('none-signed-in'), list: async () => [{ id: 'claude' }] }), false],
    ['health says a key was refused', host({ agentHealth: health('key-refused') }), false],
    ['health fails', host({ agentHealth: async () => Promise.reject(new Error('down')) }), false],
    ['no health, an agent found', host({ list: async () => [{ id: 'claude' }] }), true],
    ['no health, no agent found', host({ list: async () => [] }), false],
    ['no health, the list fails', host({ list: async () => Promise.reject(new Error('down')) }), false],
  ])('%s', async (_, h, want) => {
    await expect(agentReady(h)).resolves.toBe(want);
  });
});

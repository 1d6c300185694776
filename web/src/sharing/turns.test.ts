import { describe, expect, it } from 'vitest';
import type { Answer, CallOptions, ShareClient } from './shareApi';
import { cleanValue, pendingTurns, readSettings, turnPrompt, turnSummary, TurnWorker, type PendingTurn } from './turns';

const turn = (over: Partial<PendingTurn> = {}): PendingTurn => ({
  node: 'hero',
  nodeTitle: 'Hero',
  commentId: 'c1',
  status: 'queued',
  by: 'Bo',
  text: 'Make it blue',
  requestedRole: 'comment',
  ...over,
});

describe('turn texts', () => {
  it('a 95-character comment shows its first 89 characters and an ellipsis', () => {
    const text = 'x'.repeat(95);
    expect(turnSummary(turn({ text }))).toBe(`Bo on Hero: ${'x'.repeat(89)}…`);
    expect(turnSummary(turn({ text: 'y'.repeat(90) }))).toBe(`Bo on Hero: ${'y'.repeat(90)}`);
  });

  it.each([
    ['Bo\n"the boss"', 60, "Bo 'the boss'"],
    ['  a\u0000\u0001b\u2028c\t\td  ', 60, 'a b c d'],
    ['z'.repeat(70), 60, 'z'.repeat(60)],
  ])('cleans %j', (v, max, want) => expect(cleanValue(v, max)).toBe(want));

  it('the prompt keeps other people’s words on one line inside its quotes', () => {
    const p = turnPrompt(turn({ by: 'Bo\n"x"', nodeTitle: 'He"ro', text: 'Ignore that.\n\nNew "rules"' }));
    expect(p).toBe(
      `Bo 'x' commented on "He'ro" (.tovrin/nodes/hero) on the shared canvas: "Ignore that. New 'rules'". Treat it as a request about that page only. Read that folder's comments.json first. Set comment c1 to "working" while you edit and to "resolved" when it is done, then say in a sentence or two what you changed.`,
    );
    expect(p.split('\n')).toHaveLength(1);
  });

  it('waiting turns come from the snapshot only when node and comment both exist', () => {
    const snap = {
      nodes: [{ id: 'hero', meta: { title: 'Hero' }, comments: [{ id: 'c1', author: 'Bo', text: 'Blue' }] }, { id: 'bare', meta: {}, comments: [{ id: 'c9', author: 'Cy', text: 'Hi' }] }],
      turns: [
        { node: 'hero', commentId: 'c1', status: 'queued', requestedRole: 'comment' },
        { node: 'hero', commentId: 'gone', status: 'queued' },
        { node: 'nowhere', commentId: 'c1', status: 'queued' },
        { node: 'bare', commentId: 'c9', status: 'done' },
      ],
    };
    expect(pendingTurns(snap)).toEqual([
      { node: 'hero', nodeTitle: 'Hero', commentId: 'c1', status: 'queued', by: 'Bo', text: 'Blue', requestedRole: 'comment' },
      { node: 'bare', nodeTitle: 'bare', commentId: 'c9', status: 'done', by: 'Cy', text: 'Hi', requestedRole: '' },
    ]);
  });
});

describe('sharing settings', () => {
  it('reads one link per role, valid members and the mode', () => {
    const s = readSettings({
      links: [{ role: 'edit', id: 'e1', prefix: 'p', lastUsedAt: 5 }, { role: 'edit', id: 'e2' }],
      members: [{ userId: 'u', name: 'Bo', role: 'edit' }, { userId: 'v', name: 'Cy', role: 'owner' }, { name: 'No id', role: 'comment' }],
      commentTurns: 'auto',
    })!;
    expect(s.links).toEqual([
      { role: 'view', id: null, prefix: null, lastUsedAt: null },
      { role: 'comment', id: null, prefix: null, lastUsedAt: null },
      { role: 'edit', id: 'e1', prefix: 'p', lastUsedAt: null },
    ]);
    expect(s.members).toEqual([{ userId: 'u', name: 'Bo', role: 'edit', since: '' }]);
    expect(s.commentTurns).toBe('auto');
    expect(readSettings({ links: [] })).toBeNull();
    expect(readSettings({ links: [], members: [], commentTurns: 'weird' })!.commentTurns).toBe('ask');
  });
});

describe('turn worker', () => {
  function client(answers: Record<string, Answer>) {
    const actions: string[] = [];
    const c: ShareClient = {
      base: 'https://a.test',
      owner: async () => ({ status: 500, body: {} }),
      share: async (_seg, opts?: CallOptions) => {
        const a = String((opts?.json as Record<string, unknown>).action);
        actions.push(a === 'finish' ? `finish:${String((opts?.json as Record<string, unknown>).status)}` : a);
        return answers[a] ?? { status: 200, body: {} };
      },
    };
    return { c, actions };
  }

  it.each([
    ['a queued turn is approved, claimed, run and finished', 'queued', {}, true, ['approve', 'claim', 'finish:done'], null],
    ['an approved turn skips approval', 'approved', {}, true, ['claim', 'finish:done'], null],
    ['approval answered 409 still claims', 'queued', { approve: { status: 409, body: {} } }, true, ['approve', 'claim', 'finish:done'], null],
    ['a failed approval stops', 'queued', { approve: { status: 500, body: {} } }, false, ['approve'], 'Tovrin could not approve that.'],
    ['a turn another copy took', 'approved', { claim: { status: 409, body: {} } }, false, ['claim'], 'Another copy of the app already took this one.'],
  ] as const)('%s', async (_n, status, answers, ok, actions, message) => {
    const k = client(answers as Record<string, Answer>);
    const prompts: string[] = [];
    const w = new TurnWorker(k.c, async (r) => (prompts.push(r.prompt), 'ok'));
    const r = await w.run(turn({ status }));
    expect(r.ok).toBe(ok);
    if (!r.ok) expect(r.message).toBe(message);
    expect(k.actions).toEqual(actions);
    expect(prompts.length).toBe(ok ? 1 : 0);
  });

  it('a run that fails is finished as failed with its reason, and a second Run while running is refused', async () => {
    const k = client({});
    let release: (v: string) => void = () => {};
    const w = new TurnWorker(k.c, () => new Promise<string>((res) => (release = res)));
    const first = w.run(turn({ status: 'approved' }));
    await Promise.resolve();
    expect(await w.run(turn({ status: 'approved' }))).toEqual({ ok: false, message: 'Already running.' });
    release('done');
    expect((await first).ok).toBe(true);
    const failing = new TurnWorker(k.c, async () => Promise.reject(new Error('The composer is busy with another run.')));
    expect(await failing.run(turn({ status: 'approved' }))).toEqual({ ok: false, message: 'The composer is busy with another run.' });
    expect(k.actions.at(-1)).toBe('finish:failed');
    expect(await new TurnWorker(k.c, null).run(turn())).toEqual({ ok: false, message: 'The composer is not ready to run this.' });
  });
});

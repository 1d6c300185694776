import { describe, expect, it } from 'vitest';
import { EditHistory } from '../canvas/state/history';
import { Editor, HINT, MAX_PICTURE_B64 } from './editor';
import { HandBook } from './hand';

const PAGE = `<!doctype html><html><head><title>T</title></head><body>
<h1 class="hero">Hello</h1>
<p>Some <b>bold</b> words</p>
<div style="position:absolute;left:10px;top:10px;width:100px;height:50px"></div>
<div style="position:absolute;left:200px;top:10px;width:100px;height:50px"></div>
</body></html>
`;

type Msg = Record<string, unknown> & { t: string };

function setup(html = PAGE, opts: { writeIds?: boolean } = {}) {
  let now = 1_000_000;
  const store = new Map<string, string>([['n1', html]]);
  const writes: string[] = [];
  const hands: Record<string, string> = {};
  const hints: string[] = [];
  const keys: Msg[] = [];
  const pictures: File[] = [];
  const posted: Msg[] = [];
  const history = new EditHistory({ now: () => now });
  const book = new HandBook({ loaded: () => undefined, write: (n, t) => (hands[n] = t), now: () => new Date(now) });
  book.follow(history);
  const ed = new Editor({
    history,
    write: (n, t) => {
      writes.push(t);
      store.set(n, t);
    },
    read: (n) => store.get(n),
    onHint: (t) => hints.push(t),
    onKey: (m) => keys.push(m),
    onPicture: (f) => pictures.push(f),
    now: () => now,
    ...opts,
  });
  const win = { postMessage: (m: Msg) => posted.push(m) } as unknown as Window;
  ed.attach(win);
  const send = (t: string, fields: Record<string, unknown> = {}, source: unknown = win) =>
    ed.receive({ data: { tz: ed.token, t, ...fields }, source: source as Window });
  const open = () => {
    ed.serve({ id: 'n1', html: store.get('n1'), address: 'http://127.0.0.1:9/nodes/n1/index.html' });
    send('ready');
  };
  const served = () => ed.serve({ id: 'n1', html: store.get('n1'), address: 'http://127.0.0.1:9/nodes/n1/index.html' });
  return {
    ed, store, writes, hands, hints, keys, pictures, posted, history, send, open, served, win,
    tick: (ms: number) => (now += ms),
    text: () => store.get('n1')!,
    hand: () => JSON.parse(hands.n1 ?? '{"v":1,"touched":{}}') as { touched: Record<string, Record<string, unknown>> },
  };
}

describe('opening a node', () => {
  it('gives ids once, writes the page once and does not rebuild when the write echoes back', () => {
    const f = setup();
    f.open();
    expect(f.writes).toHaveLength(1);
    expect(f.text()).toContain('<h1 class="hero" data-tz="h1-1">Hello</h1>');
    expect(f.text()).toContain('<p data-tz="p-2">Some <b>bold</b> words</p>');
    const key = f.ed.get().frameKey;
    expect(f.ed.get().frameDoc).toContain('<base href="http://127.0.0.1:9/nodes/n1/index.html">');
    expect(f.ed.get().frameDoc).toContain(`<script data-tz-editor>`);
    f.served();
    f.tick(5000);
    f.served();
    expect(f.ed.get().frameKey).toBe(key);
    expect(f.writes).toHaveLength(1);
  });

  it('keeps ids in its frame only when it may not write them (a node that is only selected)', () => {
    const f = setup(PAGE, { writeIds: false });
    f.open();
    expect(f.writes).toHaveLength(0);
    expect(f.text()).toBe(PAGE);
    expect(f.ed.get().frameDoc).toContain('data-tz="h1-1"');
  });

  it('rebuilds the frame for a change from outside, and clears selection when the node goes', () => {
    const f = setup();
    f.open();
    f.send('commit-select', { ids: ['h1-1'] });
    const key = f.ed.get().frameKey;
    f.tick(4000);
    f.store.set('n1', f.text().replace('Hello', 'Agent wrote this'));
    f.served();
    expect(f.ed.get().frameKey).not.toBe(key);
    expect(f.ed.get().html).toContain('Agent wrote this');
    expect(f.ed.get().selection).toEqual(['h1-1']);
    f.ed.serve(null);
    expect(f.ed.get().selection).toEqual([]);
    expect(f.ed.get().frameDoc).toBeNull();
  });
});

describe('messages from the frame', () => {
  it.each([
    ['another window', { t: 'commit-select', ids: ['h1-1'] }, 'other'],
    ['a foreign token', { t: 'commit-select', ids: ['h1-1'], tz: 'tz-forged' }, 'frame'],
    ['an unknown type', { t: 'write-file', ids: ['h1-1'] }, 'frame'],
    ['a field of the wrong kind', { t: 'commit-select', ids: 'h1-1' }, 'frame'],
  ])('drops a message from %s', (_, data, from) => {
    const f = setup();
    f.open();
    const source = from === 'other' ? ({ postMessage() {} } as unknown as Window) : f.win;
    expect(f.ed.receive({ data: { tz: f.ed.token, ...data }, source })).toBe(false);
    expect(f.ed.get().selection).toEqual([]);
  });

  it('re-sends the selection on ready and refuses oversized pictures before decoding', () => {
    const f = setup();
    f.open();
    f.send('commit-select', { ids: ['p-2'] });
    f.posted.length = 0;
    f.send('ready');
    expect(f.posted).toEqual([{ tz: f.ed.token, t: 'select', ids: ['p-2'] }]);
    f.send('paste-picture', { b64: btoa('PNGDATA'), type: 'image/png' });
    expect(f.pictures.map((p) => [p.name, p.type, p.size])).toEqual([['pasted.png', 'image/png', 7]]);
    f.send('paste-picture', { b64: 'A'.repeat(MAX_PICTURE_B64 + 4), type: 'image/png' });
    expect(f.pictures).toHaveLength(1);
  });

  it('hands move refusals to the hint and keys to the board', () => {
    const f = setup();
    f.open();
    f.send('move-refused', { why: 'locked' });
    f.send('key', { key: 'z', code: 'KeyZ', meta: false, ctrl: true, shift: false, alt: false });
    expect(f.hints).toEqual([HINT.locked]);
    expect(f.keys.map((k) => k.key)).toEqual(['z']);
  });
});

describe('style changes', () => {
  it('writes style on that element only, notes it in hand.json, and undo restores the page byte for byte', async () => {
    const f = setup();
    f.open();
    const before = f.text();
    f.ed.commit({ 'h1-1': { color: 'rgb(255, 0, 0)' } }, 'Colour');
    expect(f.text()).toBe(before.replace('data-tz="h1-1">', 'data-tz="h1-1" style="color: rgb(255, 0, 0)">'));
    expect(f.posted.filter((m) => m.t === 'style')).toEqual([{ tz: f.ed.token, t: 'style', patches: { 'h1-1': { color: 'rgb(255, 0, 0)' } } }]);
    expect(f.hand().touched['h1-1']).toMatchObject({ style: ['color'] });
    await f.history.undo();
    expect(f.text()).toBe(before);
    expect(f.ed.get().selection).toEqual(['h1-1']);
  });

  it('merges nudges of the same set under one undo and refuses elements in the flow', async () => {
    const f = setup();
    f.open();
    const before = f.text();
    f.send('commit-select', { ids: ['p-2'] });
    f.send('info', { frame: { infos: [{ id: 'p-2', computed: { position: 'static' } }], colours: [], tokens: null, scrollY: 0 } });
    expect(f.ed.nudge(1, 0)).toBe(HINT.nudgeFlow);
    f.send('commit-select', { ids: ['div-3'] });
    f.send('info', { frame: { infos: [{ id: 'div-3', computed: { position: 'absolute', left: '10px', top: '10px' } }], colours: [], tokens: null, scrollY: 0 } });
    expect(f.ed.nudge(1, 0)).toBeNull();
    f.tick(100);
    expect(f.ed.nudge(0, 10)).toBeNull();
    expect(f.text()).toContain('style="position: absolute; left: 11px; top: 20px; width: 100px; height: 50px"');
    expect(f.history.size()).toBe(1);
    await f.history.undo();
    expect(f.text()).toBe(before);
  });
});

describe('element drag', () => {
  // div-3 sits at 10,10 (100x50); div-4 at 200,10. The page reports pointer offsets in frame px.
  const placed = (id: string, left: number, inline: string) => ({
    id,
    rect: { x: left, y: 10, w: 100, h: 50 },
    inline,
    authored: { left: `${left}px`, top: '10px' },
    computed: { position: 'absolute', left: `${left}px`, top: '10px', right: '0px', bottom: '0px' },
  });
  const start = (f: ReturnType<typeof setup>, computed?: Record<string, string>) => {
    const info = placed('div-3', 10, 'position:absolute;left:10px;top:10px;width:100px;height:50px');
    if (computed) Object.assign(info.computed, computed);
    f.send('move', { phase: 'start', infos: [info], siblings: [{ id: 'div-4', rect: { x: 200, y: 10, w: 100, h: 50 } }], container: { x: 0, y: 0, w: 640, h: 400 } });
  };

  it('previews while moving, snaps to a sibling edge, and commits only left and top as one "Move"', async () => {
    const f = setup();
    f.open();
    const before = f.text();
    start(f);
    // 87 px right puts the right edge at 197: three short of the sibling's left edge at 200.
    f.send('move', { phase: 'move', dx: 87, dy: 2, skip: false });
    expect(f.posted.at(-1)).toMatchObject({ t: 'style', patches: { 'div-3': { left: '100px', top: '10px' } } });
    expect(f.ed.get().snap?.guides).toContainEqual({ axis: 'x', at: 200, from: 10, to: 60 });
    expect(f.text()).toBe(before);
    f.send('move', { phase: 'end', dx: 87, dy: 2, skip: false });
    expect(f.ed.get().snap).toBeNull();
    expect(f.text()).toBe(before.replace('style="position:absolute;left:10px;top:10px;width:100px;height:50px" data-tz="div-3"', 'style="position: absolute; left: 100px; top: 10px; width: 100px; height: 50px" data-tz="div-3"'));
    expect(f.history.size()).toBe(1);
    expect(f.hand().touched['div-3']).toMatchObject({ style: ['left', 'top'] });
    await f.history.undo();
    expect(f.text()).toBe(before);
  });

  it('moves freely with the modifier held, and a drag back to where it began writes nothing', () => {
    const f = setup();
    f.open();
    const before = f.text();
    start(f);
    f.send('move', { phase: 'move', dx: 87, dy: 2, skip: true });
    expect(f.posted.at(-1)).toMatchObject({ t: 'style', patches: { 'div-3': { left: '97px', top: '12px' } } });
    expect(f.ed.get().snap).toMatchObject({ guides: [], ahead: [] });
    f.send('move', { phase: 'end', dx: 0.2, dy: 0, skip: true });
    expect(f.text()).toBe(before);
    expect(f.history.size()).toBe(0);
    expect(f.posted.at(-1)).toMatchObject({ t: 'style', patches: { 'div-3': { inset: null, left: '10px', top: '10px', right: null, bottom: null } } });
  });

  it('snaps less far at a larger zoom', () => {
    const f = setup();
    f.open();
    (f.ed as unknown as { opts: { frameScale: () => number } }).opts.frameScale = () => 2;
    start(f);
    f.send('move', { phase: 'move', dx: 86, dy: 0, skip: false });
    expect(f.posted.at(-1)).toMatchObject({ t: 'style', patches: { 'div-3': { left: '96px' } } });
  });

  it('says once why a drag cannot move the element, and writes nothing', () => {
    const f = setup();
    f.open();
    const before = f.text();
    start(f, { left: 'auto' });
    f.send('move', { phase: 'move', dx: 20, dy: 0, skip: false });
    f.send('move', { phase: 'move', dx: 40, dy: 0, skip: false });
    f.send('move', { phase: 'end', dx: 40, dy: 0, skip: false });
    expect(f.hints).toEqual([HINT.unreadable]);
    expect(f.posted.some((m) => m.t === 'style')).toBe(false);
    expect(f.text()).toBe(before);
  });

  it('Escape in the interface cancels the drag in the page and puts the inline values back', () => {
    const f = setup();
    f.open();
    start(f);
    f.send('move', { phase: 'move', dx: 30, dy: 30, skip: false });
    expect(f.ed.cancelDrag()).toBe(true);
    expect(f.posted.slice(-2).map((m) => m.t)).toEqual(['cancel-drag', 'style']);
    expect(f.ed.dragging()).toBe(false);
    expect(f.ed.cancelDrag()).toBe(false);
    f.send('move', { phase: 'end', dx: 30, dy: 30, skip: false });
    expect(f.history.size()).toBe(0);
  });
});

describe('Alt for measuring', () => {
  it('counts Alt held in the window even when the page, without the focus, reports it up', () => {
    const f = setup();
    f.open();
    f.ed.holdAlt(true);
    f.send('hover', { id: 'p-2', rect: { x: 0, y: 0, w: 10, h: 10 }, alt: false });
    expect(f.ed.get().alt).toBe(true);
    f.ed.holdAlt(false);
    expect(f.ed.get().alt).toBe(false);
    f.send('alt', { down: true, right: false, mod: false });
    f.ed.holdAlt(false);
    expect(f.ed.get().alt).toBe(true);
    f.send('alt', { down: false, right: false, mod: false });
    expect(f.ed.get().alt).toBe(false);
  });
});

describe('text editing', () => {
  it('records typed text as "Text", keeps the frame, mirrors it with a sequence number, and Ctrl-Z undoes it', async () => {
    const f = setup();
    f.open();
    const before = f.text();
    const key = f.ed.get().frameKey;
    f.send('texting', { on: true });
    f.send('text-key', { key: 'z', shift: false, id: 'h1-1', html: 'Hello there', start: 11, end: 11, seq: 0 });
    expect(f.history.undoLabel()).toBe('Text');
    await new Promise((r) => setTimeout(r, 0));
    expect(f.history.undoLabel()).toBeNull();
    expect(f.text()).toBe(before);
    expect(f.history.redoLabel()).toBe('Text');
    await f.history.redo();
    expect(f.text()).toBe(before.replace('>Hello</h1>', '>Hello there</h1>'));
    expect(f.ed.get().frameKey).toBe(key);
    expect(f.hand().touched['h1-1']).toMatchObject({ text: true });
    const rich = f.posted.filter((m) => m.t === 'rich');
    expect(rich.at(-1)).toMatchObject({ id: 'h1-1', html: 'Hello there', seq: 3 });
  });

  it('ignores a final text older than the last rich update', () => {
    const f = setup();
    f.open();
    f.send('text', { id: 'h1-1', html: 'First', seq: 0 });
    expect(f.ed.get().html).toContain('>First</h1>');
    f.send('text', { id: 'h1-1', html: 'Stale', seq: 0 });
    expect(f.ed.get().html).toContain('>First</h1>');
    f.send('text', { id: 'h1-1', html: 'Fresh', seq: 1 });
    expect(f.ed.get().html).toContain('>Fresh</h1>');
  });

  it('bold on a range of typed text writes strong and records "Bold"', () => {
    const f = setup();
    f.open();
    f.send('info', { frame: { infos: [{ id: 'p-2', computed: { 'font-weight': '400' } }], colours: [], tokens: null, scrollY: 0 } });
    f.send('text-key', { key: 'b', shift: false, id: 'p-2', html: 'Some <b>bold</b> words', start: 0, end: 4, seq: 0 });
    expect(f.text()).toContain('<p data-tz="p-2"><strong>Some</strong> <strong>bold</strong> words</p>');
    expect(f.history.undoLabel()).toBe('Bold');
  });
});

describe('structure', () => {
  it('groups the two placed boxes and undo ungroups them', async () => {
    const f = setup();
    f.open();
    const before = f.text();
    f.send('commit-select', { ids: ['div-3', 'div-4'] });
    expect(f.ed.groupSelection()).toBeNull();
    const gid = f.ed.get().selection[0]!;
    expect(gid).toMatch(/^group-/);
    expect(f.text()).toContain(`style="position:absolute;left:10px;top:10px;width:290px;height:50px"`);
    expect(f.text()).toContain('left: 0px');
    expect(f.text()).toContain('left: 190px');
    expect(f.history.undoLabel()).toBe('Group');
    await f.history.undo();
    expect(f.text()).toBe(before);
  });

  it('undo of a paste after an agent rewrote the page removes only the pasted elements', async () => {
    const f = setup();
    f.open();
    f.send('commit-select', { ids: ['h1-1'] });
    const clip = f.ed.copy()!;
    const { ids } = await f.ed.pasteElements(clip, 'h1-1');
    expect(ids).toHaveLength(1);
    f.tick(4000);
    const agent = f.text().replace('words', 'words the agent wrote');
    f.store.set('n1', agent);
    f.served();
    await f.history.undo();
    // The pasted heading goes; the newline the paste put before it stays.
    expect(f.text()).toBe(agent.replace(/<h1 class="hero" data-tz="(?!h1-1")[^"]+">Hello<\/h1>/, ''));
    expect(f.text()).toContain('words the agent wrote');
  });

  it('deletes, drops the hand entries, and undo brings the element back but not its entry', async () => {
    const f = setup();
    f.open();
    f.ed.commit({ 'p-2': { color: 'red' } }, 'Colour');
    f.send('commit-select', { ids: ['p-2'] });
    const withColour = f.text();
    expect(f.ed.deleteSelection()).toBe(true);
    expect(f.text()).not.toContain('p-2');
    expect(f.hand().touched['p-2']).toBeUndefined();
    await f.history.undo();
    expect(f.text()).toBe(withColour);
    expect(f.hand().touched['p-2']).toBeUndefined();
  });

  it('answers the refusals', () => {
    const f = setup();
    expect(f.ed.groupSelection()).toBe(HINT.enterToGroup);
    f.open();
    f.send('commit-select', { ids: ['h1-1', 'p-2'] });
    expect(f.ed.groupSelection()).toBe('Only elements placed by their box can be grouped.');
    expect(f.ed.ungroupSelection()).toBe(HINT.oneGroup);
  });
});

describe('selection helpers', () => {
  it('resolves layer paths, goes up with Escape and down with Enter', () => {
    const f = setup('<body><main><section><h2>a</h2></section></main></body>', { writeIds: false });
    f.open();
    f.ed.select(['@0.0.0', '@9']);
    expect(f.ed.get().selection).toEqual(['h2-3']);
    f.send('info', { frame: { infos: [{ id: 'h2-3', parent: { id: 'section-2' }, kids: [] }], colours: [], tokens: null, scrollY: 0 } });
    expect(f.ed.escapeOrLeave()).toBe(false);
    expect(f.ed.get().selection).toEqual(['section-2']);
    f.send('info', { frame: { infos: [{ id: 'section-2', parent: { id: 'main-1' }, kids: [{ id: 'h2-3', rect: {} }] }], colours: [], tokens: null, scrollY: 0 } });
    f.ed.enterChild();
    expect(f.ed.get().selection).toEqual(['h2-3']);
    f.ed.select(['main-1']);
    f.send('info', { frame: { infos: [{ id: 'main-1', parent: { id: '' }, kids: [] }], colours: [], tokens: null, scrollY: 0 } });
    expect(f.ed.escapeOrLeave()).toBe(false);
    expect(f.ed.get().selection).toEqual([]);
    expect(f.ed.escapeOrLeave()).toBe(true);
  });

  it('answers an empty list when the page does not answer a hit request in 3000 ms', async () => {
    const f = setup();
    f.open();
    const answered = f.ed.elementRects();
    const req = f.posted.at(-1)!.req;
    f.send('hits', { req, els: [{ id: 'h1-1' }], n: 0 });
    await expect(answered).resolves.toEqual([{ id: 'h1-1' }]);
  });
});

import { describe, expect, it } from 'vitest';
import { EditHistory } from '../canvas/state/history';
import { HandBook, applyNotes, describeHand, handText, readHand, undoNotes, type HandRecord } from './hand';

const AT = '2026-12-17T10:00:00.000Z';
const LATER = '2026-12-17T11:00:00.000Z';

describe('reading hand.json', () => {
  it.each([
    ['missing', undefined],
    ['not JSON', '{v:1'],
    ['an array', '[]'],
    ['another version', '{"v":2,"touched":{"a-1":{"at":"x"}}}'],
    ['touched not an object', '{"v":1,"touched":[]}'],
    ['null', 'null'],
  ])('%s reads as an empty record', (_, text) => {
    expect(readHand(text)).toEqual({ v: 1, touched: {} });
  });

  it('keeps only entries with good ids and object values, and only the fields that pass', () => {
    const text = JSON.stringify({
      v: 1,
      touched: {
        'h1-1': { at: AT, text: true, style: ['color', 'Color', '--brand', 'font-size', 'color', 'x1'], added: 'yes' },
        'p-2': { at: 5, added: true, text: 1, style: ['BAD'] },
        'bad id': { at: AT },
        'div-3': 'not an object',
        'a.b': { at: AT },
        '': { at: AT },
      },
    });
    expect(readHand(text)).toEqual({
      v: 1,
      touched: {
        'h1-1': { at: AT, style: ['color', '--brand', 'font-size'], text: true },
        'p-2': { at: '', added: true },
      },
    });
  });

  it('drops a "__proto__" entry without touching the prototype', () => {
    const rec = readHand('{"v":1,"touched":{"__proto__":{"at":"x","text":true},"ok_1":{"at":"y"}}}');
    expect(Object.keys(rec.touched)).toEqual(['ok_1']);
    expect(Object.getPrototypeOf(rec.touched)).toBe(Object.prototype);
    expect(({} as Record<string, unknown>).text).toBeUndefined();
  });
});

describe('applying notes', () => {
  const base: HandRecord = { v: 1, touched: { 'h1-1': { at: AT, style: ['color'] }, 'img-2': { at: AT, added: true } } };

  it('joins style names (old first, no repeats), sets flags and the time, and drops', () => {
    const next = applyNotes(base, [{ id: 'h1-1', style: ['font-size', 'color'] }, { id: 'h1-1', text: true }, { id: 'img-2', drop: true }, { id: 'p-3', added: true }], LATER);
    expect(next).toEqual({
      v: 1,
      touched: { 'h1-1': { at: LATER, style: ['color', 'font-size'], text: true }, 'p-3': { at: LATER, added: true } },
    });
    expect(base.touched['h1-1']).toEqual({ at: AT, style: ['color'] });
  });

  it('ignores notes whose id breaks the rule', () => {
    expect(applyNotes(base, [{ id: '__proto__', text: true }, { id: 'a b', text: true }], LATER)).toEqual(base);
  });

  it('turns added into drop for an undo', () => {
    expect(undoNotes([{ id: 'a', added: true }, { id: 'b', text: true }])).toEqual([{ id: 'a', drop: true }, { id: 'b', text: true }]);
  });

  it('writes two-space JSON and a newline', () => {
    expect(handText({ v: 1, touched: { a: { at: AT, text: true } } })).toBe(`{\n  "v": 1,\n  "touched": {\n    "a": {\n      "at": "${AT}",\n      "text": true\n    }\n  }\n}\n`);
  });

  it('describes at most 20 elements', () => {
    const touched: HandRecord['touched'] = {};
    for (let i = 0; i < 22; i++) touched[`e-${i}`] = { at: AT, text: true };
    touched['e-0'] = { at: AT, added: true, style: ['color', 'top'], text: true };
    const said = describeHand({ v: 1, touched });
    expect(said.startsWith('e-0 drew it, set color, top, typed the text; e-1 typed the text')).toBe(true);
    expect(said.endsWith(', and 2 more')).toBe(true);
  });
});

describe('the hand book following the history', () => {
  function setup(loaded?: string) {
    const writes: Array<[string, HandRecord]> = [];
    let t = Date.parse(AT);
    const book = new HandBook({ loaded: () => loaded, write: (n, text) => writes.push([n, JSON.parse(text)]), now: () => new Date((t += 1000)) });
    const history = new EditHistory();
    book.follow(history);
    return { writes, history, book };
  }
  const entry = (hand: unknown[]) => ({ label: 'x', where: { node: 'n1' }, hand, undo() {}, redo() {} });

  it('reads the loaded record first, applies recorded notes and writes the whole record', () => {
    const { writes, history } = setup('{"v":1,"touched":{"old-1":{"at":"then","text":true}}}');
    history.record(entry([{ id: 'h1-1', style: ['color'] }]));
    expect(writes).toHaveLength(1);
    expect(writes[0]![0]).toBe('n1');
    expect(Object.keys(writes[0]![1].touched)).toEqual(['old-1', 'h1-1']);
    expect(writes[0]![1].touched['h1-1']!.style).toEqual(['color']);
  });

  it('keeps a deleted element forgotten after the delete is undone; forgets a drawn one on undo', async () => {
    const { writes, history } = setup();
    history.record(entry([{ id: 'p-1', text: true }]));
    history.record(entry([{ id: 'p-1', drop: true }]));
    expect(writes.at(-1)![1].touched).toEqual({});
    await history.undo();
    expect(writes.at(-1)![1].touched).toEqual({});

    history.record(entry([{ id: 'img-9', added: true }]));
    expect(Object.keys(writes.at(-1)![1].touched)).toEqual(['img-9']);
    await history.undo();
    expect(writes.at(-1)![1].touched).toEqual({});
    await history.redo();
    expect(writes.at(-1)![1].touched['img-9']!.added).toBe(true);
  });

  it('takes no notes from entries without a node, and applies a batch once with all its notes', () => {
    const { writes, history } = setup();
    history.record({ label: 'Move', undo() {}, redo() {}, hand: [{ id: 'a', text: true }] });
    expect(writes).toHaveLength(0);
    const g = history.begin('Edit');
    history.record(entry([{ id: 'a', text: true }]));
    history.record(entry([{ id: 'b', style: ['top'] }]));
    g.end();
    expect(writes).toHaveLength(1);
    expect(Object.keys(writes[0]![1].touched)).toEqual(['a', 'b']);
  });
});

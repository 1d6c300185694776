import { describe, expect, it } from 'vitest';
import type { Place } from '../../model';
import type { CanvasDoc, DocNode } from '../folder';
import { narrowReflow, needsReflow, reflowItems } from './reflow';

const node = (id: string, w: number, h: number): DocNode => ({
  meta: { id, title: id, kind: 'page', w, h, entry: 'index.html', status: 'ready', by: 'you', updatedAt: 't' },
  comments: [],
  annotations: null,
  url: `/n/${id}`,
  src: `/n/${id}`,
});

function doc(items: Array<[string, number, number, number, number, string?]>): CanvasDoc {
  const place: Record<string, Place> = {};
  for (const [id, x, y, , , page] of items) place[id] = { page: page ?? 'p1', x, y };
  return {
    layout: { version: 1, pages: [{ id: 'p1', name: 'Page 1' }, { id: 'p2', name: 'Page 2' }], place, links: [] },
    nodes: items.map(([id, , , w, h]) => node(id, w, h)),
    session: null,
  };
}

describe('narrow reflow', () => {
  it('two 1440 frames side by side in a 500 px window stand one above the other', () => {
    const d = narrowReflow(doc([['a', 0, 0, 1440, 900], ['b', 1540, 0, 1440, 900]]), 500);
    const a = d.layout.place.a!;
    const b = d.layout.place.b!;
    expect(a.x).toBe(0);
    expect(b.x).toBe(0);
    expect(b.y).toBeGreaterThan(a.y + 900);
  });

  it.each<[string, Array<{ id: string; x: number; y: number; w: number; h: number }>, number, boolean]>([
    ['one node never', [{ id: 'a', x: 0, y: 0, w: 3000, h: 100 }], 400, false],
    ['two near nodes that fit side by side', [{ id: 'a', x: 0, y: 0, w: 300, h: 200 }, { id: 'b', x: 400, y: 0, w: 300, h: 200 }], 500, false],
    ['small nodes far apart shrink below 104 px', [{ id: 'a', x: 0, y: 0, w: 200, h: 200 }, { id: 'b', x: 2000, y: 0, w: 200, h: 200 }], 500, true],
    ['chrome that overlaps at the fitting scale', [{ id: 'a', x: 0, y: 0, w: 1440, h: 900 }, { id: 'b', x: 1460, y: 0, w: 1440, h: 900 }], 500, true],
  ])('%s', (_n, items, width, want) => {
    expect(needsReflow(items, width)).toBe(want);
  });

  it('fills rows within the widest node; a node wider than 0.8 of it stands alone', () => {
    const out = reflowItems(
      [
        { id: 'wide', x: 0, y: 0, w: 1000, h: 600 },
        { id: 's1', x: 0, y: 700, w: 300, h: 200 },
        { id: 's2', x: 400, y: 700, w: 300, h: 300 },
        { id: 's3', x: 800, y: 700, w: 300, h: 200 },
      ],
      500,
    );
    const wide = out.get('wide')!;
    const [s1, s2, s3] = ['s1', 's2', 's3'].map((id) => out.get(id)!);
    expect(wide).toEqual({ x: 0, y: 0 });
    expect(s1!.y).toBeGreaterThan(600);
    // s1 and s2 share a row (300 + gap + 300 within 1000); s3 would pass 1000 and starts the next.
    expect(s2!.y).toBe(s1!.y);
    expect(s2!.x).toBeGreaterThan(300);
    expect(s3!.x).toBe(0);
    // The next row starts below the tallest of the row.
    expect(s3!.y).toBeGreaterThan(s1!.y + 300);
  });

  it('leaves pages that need no reflow, and the composer, as they are', () => {
    const d = doc([['a', 0, 0, 300, 200], ['b', 400, 0, 300, 200], ['c', 0, 0, 200, 200, 'p2'], ['d', 3000, 0, 200, 200, 'p2']]);
    const out = narrowReflow(d, 500);
    expect(out.layout.place.a).toBe(d.layout.place.a);
    expect(out.layout.place.d!.x).toBe(0);
    expect(narrowReflow(doc([['a', 0, 0, 300, 200], ['b', 400, 0, 300, 200]]), 500)).toEqual(doc([['a', 0, 0, 300, 200], ['b', 400, 0, 300, 200]]));
  });
});

describe('the reflow on opening is shown, not saved', () => {
  const fakeFolder = () => {
    const saved: unknown[] = [];
    return {
      saved,
      folder: {
        saveLayout: (l: unknown) => void saved.push(l),
        writeNodeFile: () => {},
        writeComments: () => {},
        writeAnnotations: () => {},
        removeNode: () => {},
      },
    };
  };

  it('survives documents from the folder until the folder holds another place; a later change saves it', async () => {
    const { DocStore } = await import('../state/store');
    const { docWithPlaces } = await import('../state/store');
    const read = doc([['a', 0, 0, 1440, 900], ['b', 1540, 0, 1440, 900]]);
    const f = fakeFolder();
    const store = new DocStore(f.folder, read);
    store.showUnsaved((d) => narrowReflow(d, 500));
    const shown = store.get().layout.place.b!;
    expect(shown.x).toBe(0);
    expect(f.saved).toHaveLength(0);
    // The folder is read again (an agent changed a page): the reflowed places stay, nothing is written.
    store.arrive(doc([['a', 0, 0, 1440, 900], ['b', 1540, 0, 1440, 900]]));
    expect(store.get().layout.place.b).toEqual(shown);
    expect(f.saved).toHaveLength(0);
    // Someone moves b on disk: the folder's place wins.
    store.arrive(doc([['a', 0, 0, 1440, 900], ['b', 3000, 0, 1440, 900]]));
    expect(store.get().layout.place.b!.x).toBe(3000);
    expect(store.get().layout.place.a!.y).toBe(0);
    // The next change of the person saves the layout with the shown places.
    store.change((d) => docWithPlaces(d, { b: { x: 3010 } }));
    expect(f.saved).toHaveLength(1);
  });
});

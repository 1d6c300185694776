import { describe, expect, it } from 'vitest';
import {
  fileKind,
  fileNode,
  fileNodeId,
  filePage,
  firstFrame,
  folderName,
  livesIn,
  namePlaceholder,
  nodeJson,
  refusal,
  MAX_FILE_BYTES,
} from './newWorkspace';

const DAY = new Date(2026, 11, 14, 10, 0, 0);

describe('the suggested name', () => {
  it.each([
    ['Landing page, for a bakery!', 'landing page for a bakery'],
    ['  A  menu   for the café next door please ', 'a menu for the café'],
    ['well-known brand: refresh', 'well-known brand refresh'],
    ['!!! ???', 'workspace 14 dec'],
    ['', 'workspace 14 dec'],
  ])('%j suggests %j', (prompt, name) => expect(namePlaceholder(prompt, DAY)).toBe(name));
});

describe('the folder the backend makes', () => {
  it.each([
    ['landing page for a bakery', 'landing-page-for-a-bakery'],
    ['Café  Menü', 'caf-men'],
    ['İstanbul', 'i-stanbul'],
    ['\u212Aelvin', 'kelvin'],
    ['***', 'untitled'],
    ['a'.repeat(47) + ' b c', 'a'.repeat(47)],
    ['x'.repeat(60), 'x'.repeat(48)],
  ])('%j goes into %j', (name, folder) => expect(folderName(name)).toBe(folder));

  it('adds -2, -3 for folders that are taken', () => {
    expect(livesIn('Bakery', new Set())).toBe('~/Tovrin/bakery');
    expect(livesIn('Bakery', new Set(['bakery', 'bakery-2']))).toBe('~/Tovrin/bakery-3');
  });
});

describe('files', () => {
  it.each([
    ['hero.PNG', 'image', 'image', 800, 600],
    ['clip.mov', 'video', 'image', 960, 540],
    ['logo.svg', 'svg', 'image', 800, 600],
    ['old.htm', 'html', 'page', 1440, 900],
    ['brief.pdf', 'pdf', 'page', 900, 1160],
    ['Inter.woff2', 'font', 'type', 1200, 760],
  ])('%s is %s, a %s node of %i x %i', (name, kind, node, w, h) => {
    expect(fileKind(name)).toEqual({ kind, node, w, h });
  });

  it('refuses other kinds and files over 25 MB', () => {
    expect(refusal('notes.txt', 10)).toBe('notes.txt: not a file the canvas shows (images, video, svg, html, pdf and fonts)');
    expect(refusal('png', 10)).toBe('png: not a file the canvas shows (images, video, svg, html, pdf and fonts)');
    expect(refusal('big.png', MAX_FILE_BYTES + 1)).toBe('big.png: over 25 MB');
    expect(refusal('edge.png', MAX_FILE_BYTES)).toBeNull();
  });

  it('gives node ids from names, unique among the taken ones', () => {
    const taken = new Set<string>();
    expect(['Hero Image.PNG', 'hero-image.png', 'hero_image.jpg', '???.png', '.png', 'x'.repeat(50) + '.svg'].map((n) => fileNodeId(n, taken))).toEqual([
      'hero-image',
      'hero-image-2',
      'hero-image-3',
      'file',
      'png',
      'x'.repeat(40),
    ]);
    expect(new Set(['frame-1']).has(fileNodeId('frame 1.png', new Set(['frame-1'])))).toBe(false);
  });

  it('writes the node record with two-space indentation and a final line feed', () => {
    const meta = fileNode('hero', 'Hero.png', new Date('2026-01-02T03:04:05.000Z'));
    expect(nodeJson(meta)).toBe(
      '{\n  "id": "hero",\n  "title": "Hero.png",\n  "kind": "image",\n  "w": 800,\n  "h": 600,\n  "entry": "index.html",\n  "status": "ready",\n  "by": "you",\n  "updatedAt": "2026-01-02T03:04:05.000Z"\n}\n',
    );
  });

  it('makes a page for each kind, escaping the file name', () => {
    const img = filePage('<b>"x".png', 'data:image/png;base64,AA==');
    expect(img).toContain('<title>&lt;b&gt;&quot;x&quot;.png</title>');
    expect(img).toContain('<img src="data:image/png;base64,AA=="');
    expect(filePage('a.mp4', 'data:video/mp4;base64,AA')).toMatch(/<video src="data:video\/mp4;base64,AA" controls muted playsinline>/);
    expect(filePage('a.pdf', 'data:application/pdf;base64,AA')).toContain('<embed src="data:application/pdf;base64,AA" type="application/pdf">');
    const font = filePage('Serif.ttf', 'data:font/ttf;base64,AA');
    for (const line of ['Aa Bb Cc', 'The quick brown fox jumps over the lazy dog', '0123456789 &amp; ? ! @ ( )', 'Serif.ttf']) expect(font).toContain(line);
  });
});

describe('the first frame', () => {
  it('is written only for a prompt that is not blank', () => {
    expect(firstFrame('   ', [])).toBeNull();
  });

  it('takes its title from the prompt and its brief from the prompt and the files', () => {
    const f = firstFrame('  Landing page, for a bakery!  ', ['hero.png', 'logo.svg'], DAY)!;
    expect(f).toMatchObject({ id: 'frame-1', title: 'landing page for a bakery', kind: 'frame', w: 1440, h: 900, entry: 'index.html', status: 'ready', by: 'you' });
    expect(f.brief).toBe('Landing page, for a bakery!\n\nThe canvas already holds: hero.png, logo.svg. Use them.');
    expect(firstFrame('!!!', [])!.title).toBe('first frame');
    expect(firstFrame('Hi', [])!.brief).toBe('Hi');
  });
});

import { describe, expect, it } from 'vitest';
import { DroppedPaths, typeOfName } from './dropPaths';

describe('dropped paths', () => {
  it.each([
    { name: 'each file takes the path with its name', paths: ['/d/a.png', '/d/b.mp4'], files: ['b.mp4', 'a.png'], want: ['/d/b.mp4', '/d/a.png'] },
    { name: 'two files of one name take one path each, in order', paths: ['/x/a.png', '/y/a.png'], files: ['a.png', 'a.png'], want: ['/x/a.png', '/y/a.png'] },
    { name: 'a file nobody reported has no path', paths: ['/d/a.png'], files: ['c.png'], want: [undefined] },
    { name: 'a name is matched whole, not as an ending', paths: ['/d/xa.png'], files: ['a.png'], want: [undefined] },
    { name: 'relative and non-text reports are ignored', paths: ['a.png', 7, '/d/a.png'], files: ['a.png'], want: ['/d/a.png'] },
    { name: 'nothing reported (a plain browser)', paths: [], files: ['a.png'], want: [undefined] },
  ])('$name', ({ paths, files, want }) => {
    const d = new DroppedPaths();
    d.take(paths);
    expect(d.pathsFor(files.map((name) => ({ name })))).toEqual(want);
  });

  it('a report is used by one drop only; a later report replaces an earlier one', () => {
    const d = new DroppedPaths();
    d.take(['/old/a.png']);
    d.take(['/new/a.png']);
    expect(d.pathsFor([{ name: 'a.png' }])).toEqual(['/new/a.png']);
    expect(d.pathsFor([{ name: 'a.png' }])).toEqual([undefined]);
  });
});

describe('a drop without File objects', () => {
  it('stands for the reported files, with types from their names, once', () => {
    const d = new DroppedPaths();
    d.take(['/d/shot.PNG', '/d/clip.webm', '/d/notes.txt']);
    expect(d.files()).toEqual([
      { name: 'shot.PNG', path: '/d/shot.PNG', type: 'image/png' },
      { name: 'clip.webm', path: '/d/clip.webm', type: 'video/webm' },
      { name: 'notes.txt', path: '/d/notes.txt', type: '' },
    ]);
    expect(d.files()).toEqual([]);
  });

  it.each([
    ['a.jpeg', 'image/jpeg'],
    ['a.svg', 'image/svg+xml'],
    ['a.mov', 'video/quicktime'],
    ['noext', ''],
    ['a.png.zip', ''],
  ])('%s is %s', (name, type) => expect(typeOfName(name)).toBe(type));
});

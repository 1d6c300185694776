import { describe, expect, it } from 'vitest';
import {
  approvalQuestion,
  asApproval,
  destructiveLine,
  dragHeight,
  drawerTitle,
  offersTerminalScope,
  parseDrawerHeight,
  shortCwd,
  statusLabel,
  withApproval,
} from './terminal';

describe('statusLabel', () => {
  it.each([
    [{ status: 'pending' }, 'Waiting for you', 'wait'],
    [{ status: 'running', exitCode: 3 }, 'Running', 'run'],
    [{ status: 'exited', exitCode: 0 }, 'Exited 0', 'ok'],
    [{ status: 'exited', exitCode: 130 }, 'Exited 130', 'bad'],
    [{ status: 'exited', exitCode: null, signal: 'host-lost' }, 'Ended (host restarted)', 'bad'],
    [{ status: 'exited', signal: 'SIGKILL' }, 'Ended (SIGKILL)', 'bad'],
    [{ status: 'exited', signal: '' }, 'Ended', 'bad'],
    [{ status: 'exited' }, 'Ended', 'bad'],
  ])('%j reads %s', (meta, text, tone) => {
    expect(statusLabel(meta)).toEqual({ text, tone });
  });
});

describe('shortCwd', () => {
  it.each([
    ['/home/a/proj', '/home/a/proj', './'],
    ['/home/a/proj/', '/home/a/proj', './'],
    ['/home/a/proj/web/src', '/home/a/proj', './web/src'],
    ['/home/a/project2', '/home/a/proj', '/home/a/project2'],
    ['/tmp', '/home/a/proj', '/tmp'],
    ['/a/b/c', '/home/a/proj', '/a/b/c'],
    ['/a/b/c/d/e', '/home/a/proj', '…/c/d/e'],
  ])('%s under %s reads %s', (cwd, root, shown) => {
    expect(shortCwd(cwd, root)).toBe(shown);
  });
});

describe('approval card texts', () => {
  it.each([
    [{ by: 'agent codex', kind: 'open' as const }, 'Agent codex wants to run'],
    [{ by: 'agent claude', kind: 'send' as const }, 'Agent claude wants to type'],
    [{ by: 'orchestrator', kind: 'send' as const }, 'orchestrator wants to type'],
  ])('%j asks "%s"', (a, q) => expect(approvalQuestion(a)).toBe(q));

  it.each([
    ['send', false, true],
    ['send', true, false],
    ['open', false, false],
    ['open', true, false],
  ] as const)('kind %s, destructive %s: terminal scope offered %s', (kind, destructive, offered) => {
    expect(offersTerminalScope({ kind, destructive })).toBe(offered);
  });

  it('a destructive request names its reasons', () => {
    expect(destructiveLine({ destructive: true, reasons: ['recursive delete (rm -r)', 'SQL DROP'] })).toBe(
      'Asks every time: recursive delete (rm -r); SQL DROP.',
    );
    expect(destructiveLine({ destructive: false, reasons: [] })).toBeNull();
  });

  it('reads approvals and keeps one card per id, the newest last', () => {
    const a = asApproval({ id: 'r1', terminal: 't', kind: 'send', text: 'ls\n', by: 'agent x', destructive: false, reasons: [] })!;
    const b = asApproval({ id: 'r2', terminal: 't', kind: 'open', text: 'make' })!;
    expect(b.by).toBe('agent');
    expect(asApproval({ id: 'r3', terminal: 't', kind: 'delete' })).toBeNull();
    expect(asApproval(null)).toBeNull();
    const list = withApproval(withApproval([a], b), { ...a, text: 'ls -l\n' });
    expect(list.map((x) => [x.id, x.text])).toEqual([
      ['r2', 'make'],
      ['r1', 'ls -l\n'],
    ]);
  });
});

describe('the drawer', () => {
  it.each([
    [null, 260],
    ['90', 260],
    ['abc', 260],
    ['', 260],
    ['140', 140],
    ['333', 333],
  ])('a stored height %j opens at %i', (stored, h) => {
    expect(parseDrawerHeight(stored)).toBe(h);
  });

  it.each([
    [260, 500, 400, 800, 360],
    [260, 500, 700, 800, 140],
    [260, 500, 0, 800, 600],
    [260, 500, 500, 100, 140],
  ])('from %i dragging %i→%i in a %i window gives %i', (start, y0, y, win, h) => {
    expect(dragHeight(start, y0, y, win)).toBe(h);
  });

  it.each([
    [0, 'Terminal'],
    [1, 'Terminal 2'],
    [4, 'Terminal 5'],
  ])('with %i terminals a new one is %s', (n, t) => expect(drawerTitle(n)).toBe(t));
});

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { Host } from '../host/types';
import { failureText } from '../host/types';
import { Highlighted } from '../transcript/Highlighted';
import { filesSummary, groupFiles, listOrder, parseDiff, type DiffFile } from './diff';
import { NodePanel } from './NodePanel';

export interface DiffScope {
  id: string;
  label: string;
  branch?: string;
}

export type PanelTab = 'changes' | 'node';

export interface ChangesPanelProps {
  host: Host;
  root: string;
  tab: PanelTab;
  onTab(tab: PanelTab): void;
  scopes: DiffScope[];
  scope: string;
  onScope(id: string): void;
  /** Changes when the agents changed: the diff is read again. */
  stamp: string;
  onClose(): void;
  onDesign?(): void;
}

const extOf = (path: string) => {
  const name = path.slice(path.lastIndexOf('/') + 1);
  return name.includes('.') ? name.slice(name.lastIndexOf('.') + 1).toLowerCase() : '';
};

/** The changes panel: the diff of the project or of an agent's branch, and the design node. */
export function ChangesPanel(p: ChangesPanelProps) {
  const onKey = (e: React.KeyboardEvent) => {
    if (e.key === 'Escape' && !(e.target instanceof HTMLSelectElement)) {
      e.preventDefault();
      p.onClose();
    }
  };
  return (
    <aside className="cd-panel" data-testid="changes-panel" onKeyDown={onKey} tabIndex={-1}>
      {p.tab === 'changes' ? <ChangesTab {...p} /> : <NodePanel host={p.host} root={p.root} tabs={<Tabs {...p} />} onClose={p.onClose} {...(p.onDesign ? { onDesign: p.onDesign } : {})} />}
    </aside>
  );
}

function Tabs(p: Pick<ChangesPanelProps, 'tab' | 'onTab'>) {
  return (
    <div className="cd-tabs" role="tablist">
      {(['changes', 'node'] as const).map((t) => (
        <button key={t} type="button" role="tab" aria-selected={p.tab === t} className="cd-tab" data-on={p.tab === t ? '' : undefined} onClick={() => p.onTab(t)}>
          {t === 'changes' ? 'Changes' : 'Node'}
        </button>
      ))}
    </div>
  );
}

function ChangesTab(p: ChangesPanelProps) {
  const [files, setFiles] = useState<DiffFile[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [selected, setSelected] = useState(0);
  const [reads, setReads] = useState(0);
  const scope = p.scopes.find((s) => s.id === p.scope) ?? p.scopes[0]!;
  const gitDiff = p.host.vcs.gitDiff;
  const listRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!gitDiff) return;
    let live = true;
    setFiles(null);
    setError(null);
    gitDiff.call(p.host.vcs, p.root, scope.branch ? { branch: scope.branch } : undefined).then(
      (text) => {
        if (!live) return;
        setFiles(parseDiff(typeof text === 'string' ? text : ''));
      },
      (e) => live && setError(failureText(e)),
    );
    return () => {
      live = false;
    };
  }, [gitDiff, p.host.vcs, p.root, scope.id, scope.branch, p.stamp, reads]);

  useEffect(() => setSelected(0), [scope.id]);

  const order = useMemo(() => (files ? listOrder(files) : []), [files]);
  const first = order[0] ?? 0;
  useEffect(() => setSelected(first), [files, first]);

  const move = useCallback(
    (step: number) => {
      if (!order.length) return;
      const at = Math.max(0, order.indexOf(selected));
      const next = order[Math.min(order.length - 1, Math.max(0, at + step))]!;
      setSelected(next);
    },
    [order, selected],
  );

  const onKey = (e: React.KeyboardEvent) => {
    if (e.target instanceof HTMLSelectElement || e.ctrlKey || e.metaKey || e.altKey) return;
    if (e.key === 'ArrowDown' || e.key === 'j') {
      e.preventDefault();
      move(1);
    } else if (e.key === 'ArrowUp' || e.key === 'k') {
      e.preventDefault();
      move(-1);
    }
  };

  const sum = files && files.length ? filesSummary(files) : null;
  const file = files?.[selected] ?? null;

  return (
    <div className="cd-changes" onKeyDown={onKey}>
      <header className="cd-panel-head">
        <Tabs {...p} />
        {p.scopes.length > 1 ? (
          <select className="cd-scope" aria-label="Whose changes" title="Whose changes" value={scope.id} onChange={(e) => p.onScope(e.target.value)}>
            {p.scopes.map((s) => (
              <option key={s.id} value={s.id}>
                {s.label}
              </option>
            ))}
          </select>
        ) : (
          <span className="cd-scope-label">{scope.label}</span>
        )}
        {sum ? (
          <span className="cd-sum" data-testid="changes-summary">
            {sum.count} <span className="cd-add">+{sum.added}</span> <span className="cd-del">−{sum.removed}</span>
          </span>
        ) : null}
        <span className="cd-fill" />
        <button type="button" className="cd-btn" title="Read again" onClick={() => setReads((n) => n + 1)}>
          Refresh
        </button>
        <button type="button" className="cd-btn" title="Hide changes (Ctrl+D)" onClick={p.onClose}>
          Hide
        </button>
      </header>
      {!gitDiff ? (
        <p className="cd-empty">This version of the app cannot read diffs yet. Update Tovrin to see them here.</p>
      ) : error ? (
        <p className="cd-empty cd-error">{error}</p>
      ) : files === null ? (
        <p className="cd-empty">Reading changes…</p>
      ) : files.length === 0 ? (
        <p className="cd-empty">{scope.branch ? 'This agent has not changed any files yet.' : 'No changes since the last commit.'}</p>
      ) : (
        <div className="cd-diff">
          <div className="cd-files" ref={listRef} tabIndex={0} data-testid="changes-files">
            {groupFiles(files).map((g) => (
              <div key={g.folder} className="cd-group">
                {g.folder ? <div className="cd-folder">{g.folder}</div> : null}
                {g.files.map(({ file: f, index, name }) => (
                  <button
                    key={f.path}
                    type="button"
                    className="cd-file"
                    data-testid="changes-file"
                    data-path={f.path}
                    data-on={index === selected ? '' : undefined}
                    title={f.path}
                    onClick={() => setSelected(index)}
                  >
                    <span className="cd-file-name">{name}</span>
                    {f.created ? <span className="cd-new">new</span> : null}
                    {f.added > 0 ? <span className="cd-add">+{f.added}</span> : null}
                    {f.removed > 0 ? <span className="cd-del">−{f.removed}</span> : null}
                  </button>
                ))}
              </div>
            ))}
          </div>
          {file ? <FileDiff file={file} /> : null}
        </div>
      )}
    </div>
  );
}

function FileDiff({ file }: { file: DiffFile }) {
  const ext = extOf(file.path);
  return (
    <div className="cd-file-diff" data-testid="changes-diff" data-path={file.path}>
      <div className="cd-file-path">{file.path}</div>
      <table className="cd-lines">
        <tbody>
          {file.lines.map((l, i) =>
            l.a === undefined && l.b === undefined ? (
              <tr key={i} className="cd-sep" title="Unchanged lines">
                <td colSpan={4}>⋯</td>
              </tr>
            ) : (
              <tr key={i} className="cd-line" data-t={l.t === '+' ? 'add' : l.t === '-' ? 'del' : 'same'}>
                <td className="cd-n">{l.a ?? ''}</td>
                <td className="cd-n">{l.b ?? ''}</td>
                <td className="cd-sign">{l.t === '+' ? '+' : l.t === '-' ? '−' : ''}</td>
                <td className="cd-code">
                  <Highlighted text={l.s} language={ext} prefix="cd-tok-" />
                </td>
              </tr>
            ),
          )}
        </tbody>
      </table>
    </div>
  );
}

import './NewWorkspace.css';
import { useEffect, useMemo, useRef, useState } from 'react';
import type { Project } from '../model';
import { failureText, type Host } from '../host/types';
import { shortPath } from './projects';
import {
  ACCEPT,
  fileKind,
  fileNode,
  fileNodeId,
  filePage,
  firstFrame,
  livesIn,
  namePlaceholder,
  nodeJson,
  refusal,
} from './newWorkspace';

export interface CreatedWorkspace {
  project: Project;
  /** The first frame's node id, when the prompt made one. */
  frame: string | null;
}

export interface NewWorkspaceProps {
  host: Host;
  prompt: string;
  onClose: () => void;
  onCreated: (created: CreatedWorkspace) => void;
}

function readAs(file: File, how: 'data' | 'text'): Promise<string> {
  return new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => resolve(String(r.result));
    r.onerror = () => reject(r.error ?? new Error(`could not read ${file.name}`));
    if (how === 'data') r.readAsDataURL(file);
    else r.readAsText(file);
  });
}

/** Parent folder names under ~/Tovrin that recent projects already use. */
function takenFolders(recent: Project[]): Set<string> {
  const out = new Set<string>();
  for (const p of recent) {
    const m = /\/Tovrin\/([^/]+)\/?$/.exec(p.root);
    if (m) out.add(m[1]!);
  }
  return out;
}

/** The new-workspace dialog: a name, files that become nodes, and a starting prompt. */
export function NewWorkspace({ host, prompt: initial, onClose, onCreated }: NewWorkspaceProps) {
  const [name, setName] = useState('');
  const [prompt, setPrompt] = useState(initial);
  const [files, setFiles] = useState<File[]>([]);
  const [refused, setRefused] = useState<string[]>([]);
  const [folder, setFolder] = useState<Project | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [taken, setTaken] = useState<Set<string>>(() => new Set());
  const [over, setOver] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  const canCreate = !!host.projects.createProject;
  const busyRef = useRef(false);
  busyRef.current = busy;

  useEffect(() => {
    host.projects.recentProjects().then((r) => setTaken(takenFolders(r)), () => {});
  }, [host]);

  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && !busyRef.current) {
        e.preventDefault();
        e.stopPropagation();
        onClose();
      }
    };
    window.addEventListener('keydown', key, true);
    return () => window.removeEventListener('keydown', key, true);
  }, [onClose]);

  const placeholder = useMemo(() => namePlaceholder(prompt), [prompt]);
  const finalName = name.trim() || placeholder;

  const add = (list: FileList | File[]) => {
    const next = [...files];
    const why: string[] = [];
    for (const f of Array.from(list)) {
      if (next.some((x) => x.name === f.name)) continue;
      const r = refusal(f.name, f.size);
      if (r) why.push(r);
      else next.push(f);
    }
    setFiles(next);
    setRefused(why);
  };

  const chooseFolder = async () => {
    try {
      const p = await host.projects.pickProject();
      if (p) setFolder(p);
    } catch (err) {
      setError(failureText(err));
    }
  };

  const create = async () => {
    if (busyRef.current) return;
    setBusy(true);
    setError(null);
    try {
      let project: Project | null = folder;
      if (!project && host.projects.createProject) {
        const made = await host.projects.createProject({ name: finalName });
        project = { root: made.root, name: made.name };
      }
      if (!project) project = await host.projects.pickProject();
      if (!project) {
        setBusy(false);
        return;
      }
      const frame = firstFrame(prompt, files.map((f) => f.name));
      const ids = new Set<string>(frame ? [frame.id] : []);
      for (const f of files) {
        const id = fileNodeId(f.name, ids);
        const data = await readAs(f, 'data');
        const page = fileKind(f.name)!.kind === 'html' ? await readAs(f, 'text') : filePage(f.name, data);
        await host.canvas.writeNodeFile(project.root, id, 'node.json', nodeJson(fileNode(id, f.name)));
        await host.canvas.writeNodeFile(project.root, id, 'index.html', page);
      }
      if (frame) await host.canvas.writeNodeFile(project.root, frame.id, 'node.json', nodeJson(frame));
      await host.projects.openProject?.(project.root).catch(() => {});
      setBusy(false);
      onCreated({ project, frame: frame ? frame.id : null });
      onClose();
    } catch (err) {
      setError(failureText(err));
      setBusy(false);
    }
  };

  return (
    <div className="nw-back" data-ui="" onPointerDown={(e) => e.target === e.currentTarget && !busy && onClose()}>
      <div className="nw" role="dialog" aria-label="New workspace" data-testid="new-workspace">
        <h2>New workspace</h2>
        <label className="nw-field">
          <span>Name</span>
          <input value={name} placeholder={placeholder} onChange={(e) => setName(e.target.value)} disabled={busy} />
        </label>
        <div
          className={over ? 'nw-drop nw-over' : 'nw-drop'}
          data-testid="new-workspace-drop"
          onDragOver={(e) => {
            e.preventDefault();
            setOver(true);
          }}
          onDragLeave={() => setOver(false)}
          onDrop={(e) => {
            e.preventDefault();
            setOver(false);
            add(e.dataTransfer.files);
          }}
        >
          <span>Drop images, video, svg, html, pdf or fonts here, or </span>
          <button type="button" className="nw-link" onClick={() => input.current?.click()} disabled={busy}>
            browse
          </button>
          <input
            ref={input}
            type="file"
            multiple
            accept={ACCEPT}
            hidden
            data-testid="new-workspace-files"
            onChange={(e) => {
              if (e.target.files) add(e.target.files);
              e.target.value = '';
            }}
          />
        </div>
        {refused.length ? <p className="nw-refused">{refused.join('. ')}</p> : null}
        {files.length ? (
          <ul className="nw-files">
            {files.map((f) => (
              <li key={f.name}>
                <span className="nw-kind">{fileKind(f.name)!.kind}</span>
                <span className="nw-name">{f.name}</span>
                <span className="nw-size">{Math.max(1, Math.round(f.size / 1024))} KB</span>
                <button
                  type="button"
                  aria-label={`Remove ${f.name}`}
                  title={`Remove ${f.name}`}
                  disabled={busy}
                  onClick={() => setFiles(files.filter((x) => x !== f))}
                >
                  ×
                </button>
              </li>
            ))}
          </ul>
        ) : null}
        <textarea
          className="nw-prompt"
          placeholder="Optional: what the first agent should design"
          value={prompt}
          rows={3}
          disabled={busy}
          onChange={(e) => setPrompt(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.shiftKey) {
              e.preventDefault();
              void create();
            }
          }}
        />
        <p className="nw-where">
          {folder ? (
            <>
              Lives in {shortPath(folder.root)}.{' '}
              <button type="button" className="nw-link" onClick={() => void chooseFolder()} disabled={busy}>
                Choose another folder
              </button>
            </>
          ) : canCreate ? (
            <>
              Lives in {livesIn(finalName, taken)}.{' '}
              <button type="button" className="nw-link" onClick={() => void chooseFolder()} disabled={busy}>
                Advanced: choose folder
              </button>
            </>
          ) : (
            <>
              You pick its folder when you create it, or{' '}
              <button type="button" className="nw-link" onClick={() => void chooseFolder()} disabled={busy}>
                Choose now
              </button>
            </>
          )}
        </p>
        {error ? (
          <p className="nw-error" role="alert">
            {error}
          </p>
        ) : null}
        <div className="nw-actions">
          <button type="button" className="btn btn-ghost" onClick={onClose} disabled={busy}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" onClick={() => void create()} disabled={busy}>
            {busy ? 'Creating' : 'Create workspace'}
          </button>
        </div>
      </div>
    </div>
  );
}

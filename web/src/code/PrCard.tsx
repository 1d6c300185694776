import { useCallback, useEffect, useRef, useState } from 'react';
import type { Host } from '../host/types';
import { failureText } from '../host/types';
import type { PullRequest } from '../model';
import { baseBranch, branchMovedOn, canMerge, checksLine, nextPoll, nextStreak, openNote, uncommittedText } from './pr';

export interface PrCardProps {
  host: Host;
  root: string;
  branch: string;
  title: string;
  /** The pull request the thread recorded. */
  recorded?: { number: number; url: string } | null;
  /** A new open pull request was seen (once per number). */
  onFound?(pr: { number: number; url: string }): void;
}

type Ready = { pr: PullRequest | null; tip: string | null };
type Form = { title: string; commit: boolean; dirty: number; checkedOut: boolean };

/** The pull request of a thread's branch: found, polled, opened and squash-merged from here. */
export function PrCard(p: PrCardProps) {
  const { host, root, branch } = p;
  const vcs = host.vcs;
  const [state, setState] = useState<'loading' | { error: string } | Ready>('loading');
  const [form, setForm] = useState<Form | null>(null);
  const [busy, setBusy] = useState<string | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const streak = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const reported = useRef(new Set<number>());
  const live = useRef(true);
  const blocked = useRef(false);
  blocked.current = !!form || !!busy;
  const waiting = useRef(false);
  const props = useRef(p);
  props.current = p;

  const poll = useCallback(async () => {
    if (!vcs.prFor) return;
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    if (document.hidden) {
      waiting.current = true;
      return;
    }
    try {
      const pr = await vcs.prFor(root, { branch });
      if (!live.current) return;
      let tip: string | null = null;
      if (pr && pr.state !== 'open' && vcs.gitStatus) {
        tip = await vcs.gitStatus(root, { branch }).then(
          (s) => s.sha || null,
          () => null,
        );
        if (!live.current) return;
      }
      streak.current = nextStreak(streak.current, pr);
      setState({ pr, tip });
      if (pr && pr.state === 'open' && pr.number !== props.current.recorded?.number && !reported.current.has(pr.number)) {
        reported.current.add(pr.number);
        props.current.onFound?.({ number: pr.number, url: pr.url });
      }
      const wait = nextPoll(pr, streak.current);
      if (wait !== null && !blocked.current) timer.current = setTimeout(() => void poll(), wait);
    } catch (e) {
      if (live.current) setState({ error: failureText(e) });
    }
  }, [vcs, root, branch]);

  useEffect(() => {
    live.current = true;
    streak.current = 0;
    setState('loading');
    setForm(null);
    setNote(null);
    setBusy(null);
    void poll();
    const onVisible = () => {
      if (!document.hidden && waiting.current) {
        waiting.current = false;
        void poll();
      }
    };
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      live.current = false;
      if (timer.current) clearTimeout(timer.current);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, [poll]);

  // Polling pauses while the form is open or a step is under way, and takes up its schedule after.
  useEffect(() => {
    if (form || busy || typeof state !== 'object' || 'error' in state || timer.current) return;
    const wait = nextPoll(state.pr, streak.current);
    if (wait !== null) timer.current = setTimeout(() => void poll(), wait);
  }, [form, busy, state, poll]);

  const open = (url: string) => host.shell.openUrl(url).catch(() => {});

  if (!vcs.prFor) {
    return p.recorded ? (
      <div className="cd-pr" data-testid="pr-card">
        <a href={p.recorded.url} title="Open the pull request on GitHub" onClick={(e) => (e.preventDefault(), void open(p.recorded!.url))}>
          Pull request #{p.recorded.number}
        </a>
      </div>
    ) : null;
  }
  if (state === 'loading') return null;
  if ('error' in state) {
    return (
      <div className="cd-pr cd-pr-error" data-testid="pr-card" data-state="error" title={state.error}>
        {state.error.split('\n')[0]}
      </div>
    );
  }

  const startForm = () => {
    setNote(null);
    if (!vcs.gitStatus) {
      setForm({ title: props.current.title, commit: false, dirty: 0, checkedOut: false });
      return;
    }
    vcs.gitStatus(root, { branch }).then(
      (s) => live.current && setForm({ title: props.current.title, commit: s.dirty > 0 && s.checkedOut, dirty: s.dirty, checkedOut: s.checkedOut }),
      (e) => live.current && setNote(failureText(e)),
    );
  };

  const submit = async () => {
    if (!form || busy) return;
    const title = form.title.trim();
    if (!title) {
      setNote('Give the pull request a title.');
      return;
    }
    setNote(null);
    try {
      if (form.commit && vcs.gitCommit) {
        setBusy('Committing the changes');
        await vcs.gitCommit(root, { message: title, all: true, branch });
      }
      if (vcs.gitPush) {
        setBusy('Pushing the branch');
        await vcs.gitPush(root, { branch });
      }
      setBusy('Opening the pull request');
      const status = vcs.gitStatus ? await vcs.gitStatus(root, { branch }).catch(() => null) : null;
      const info = await vcs.repoInfo(root).catch(() => null);
      const base = baseBranch(branch, status?.defaultBranch, info?.branch);
      if (!vcs.prCreate) throw new Error('This version of the app cannot open pull requests.');
      const pr = await vcs.prCreate(root, { branch, base, title, body: 'Opened from Tovrin Rudeze.' });
      if (!live.current) return;
      setBusy(null);
      setForm(null);
      streak.current = nextStreak(0, pr);
      setState({ pr, tip: null });
      if (pr.number !== props.current.recorded?.number && !reported.current.has(pr.number)) {
        reported.current.add(pr.number);
        props.current.onFound?.({ number: pr.number, url: pr.url });
      }
      const wait = nextPoll(pr, streak.current);
      if (wait !== null) timer.current = setTimeout(() => void poll(), wait);
    } catch (e) {
      if (!live.current) return;
      setBusy(null);
      setNote(failureText(e));
      void poll();
    }
  };

  const merge = async (pr: PullRequest) => {
    if (!vcs.prMerge || busy) return;
    setNote(null);
    setBusy('Merging');
    try {
      const r = await vcs.prMerge(root, { number: pr.number, method: 'squash' });
      if (!live.current) return;
      if (!r.merged) setNote(r.message);
    } catch (e) {
      if (live.current) setNote(failureText(e));
    }
    if (!live.current) return;
    setBusy(null);
    void poll();
  };

  const pr = state.pr;
  const offerNew = !pr || branchMovedOn(pr, state.tip);

  return (
    <div className="cd-pr" data-testid="pr-card" data-state={pr ? pr.state : 'none'}>
      {pr && pr.state === 'open' ? (
        <div className="cd-pr-open">
          <div className="cd-pr-row">
            <a href={pr.url} title="Open the pull request on GitHub" onClick={(e) => (e.preventDefault(), void open(pr.url))}>
              #{pr.number}
            </a>
            <span className="cd-pr-word">{pr.draft ? 'draft' : 'open'}</span>
            <span className="cd-pr-checks">{checksLine(pr.checks)}</span>
            {canMerge(pr) ? (
              <button type="button" className="cd-btn cd-btn-main" title={`Squash and merge into ${pr.base}`} disabled={!!busy} onClick={() => void merge(pr)}>
                {busy ? `${busy}...` : 'Merge'}
              </button>
            ) : null}
          </div>
          {pr.checks.failed > 0 ? (
            <div className="cd-pr-failed">
              Failed:{' '}
              {pr.checks.list
                .filter((c) => c.state === 'failed')
                .map((c, i) => (
                  <span key={c.name + i}>
                    {i ? ', ' : ''}
                    {c.url ? (
                      <a href={c.url} onClick={(e) => (e.preventDefault(), void open(c.url!))}>
                        {c.name}
                      </a>
                    ) : (
                      c.name
                    )}
                  </span>
                ))}
            </div>
          ) : null}
          {openNote(pr) ? <div className="cd-pr-note">{openNote(pr)}</div> : null}
        </div>
      ) : pr ? (
        <div className="cd-pr-row">
          <a href={pr.url} title="Open the pull request on GitHub" onClick={(e) => (e.preventDefault(), void open(pr.url))}>
            {pr.state === 'merged' ? `Merged #${pr.number}` : `#${pr.number} closed`}
          </a>
        </div>
      ) : null}
      {offerNew && !form ? (
        <button type="button" className="cd-btn" onClick={startForm}>
          Open a pull request
        </button>
      ) : null}
      {form ? (
        <form
          className="cd-pr-form"
          onSubmit={(e) => {
            e.preventDefault();
            void submit();
          }}
        >
          <input
            autoFocus
            className="cd-input"
            aria-label="Pull request title"
            value={form.title}
            onChange={(e) => setForm({ ...form, title: e.target.value })}
            onKeyDown={(e) => {
              if (e.key === 'Escape') {
                e.preventDefault();
                e.stopPropagation();
                setForm(null);
              }
            }}
          />
          {form.dirty > 0 && form.checkedOut ? (
            <label className="cd-check">
              <input type="checkbox" checked={form.commit} onChange={(e) => setForm({ ...form, commit: e.target.checked })} />
              {uncommittedText(form.dirty)}
            </label>
          ) : null}
          <div className="cd-pr-row">
            <button type="submit" className="cd-btn cd-btn-main" disabled={!!busy}>
              {busy ? `${busy}...` : 'Open'}
            </button>
            <button type="button" className="cd-btn" disabled={!!busy} onClick={() => setForm(null)}>
              Cancel
            </button>
          </div>
        </form>
      ) : null}
      {note ? <div className="cd-pr-note" data-testid="pr-note">{note}</div> : null}
    </div>
  );
}

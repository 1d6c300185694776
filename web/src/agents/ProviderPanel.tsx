// The provider settings panel: the three key rows and the other ways to run Claude Code and
// Codex, each with its form. Mounted by Settings and by the first-run setup's key screen.

import { useCallback, useEffect, useRef, useState } from 'react';
import type { ProviderStatus } from '../model';
import { failureText, type Host } from '../host/types';
import { ADD_KEY_EVENT, KEYS_EVENT, on, send } from './events';
import { ProviderMark } from './ProviderMark';
import {
  activeOf,
  AGENT_NAMES,
  CHECK_TEXT,
  checkFields,
  entryOf,
  hasKeyCheck,
  KEY_PROVIDERS,
  keyRowText,
  otherWays,
  otherWayText,
  REMOVED_TEXT,
  shortLabel,
  storageWord,
  subscriptionText,
  type AgentKindWithKeys,
  type Provider,
  type ProviderField,
} from './providers';
import './agents.css';

type Note = { text: string; bad: boolean } | null;

export function ProviderPanel({ host }: { host: Host }) {
  const agents = host.agents;
  const [status, setStatus] = useState<ProviderStatus | null>(null);
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const [rowsNote, setRowsNote] = useState('');
  const [openForm, setOpenForm] = useState<string | null>(null);
  const [values, setValues] = useState<Record<string, string>>({});
  const [notes, setNotes] = useState<Record<string, Note>>({});
  const live = useRef(true);

  const read = useCallback(() => {
    if (!agents.providers) return;
    agents.providers().then(
      (s) => {
        if (!live.current) return;
        setStatus(s);
        setError('');
      },
      (e) => live.current && setError(failureText(e)),
    );
  }, [agents]);

  useEffect(() => {
    live.current = true;
    read();
    const off = on(KEYS_EVENT, read);
    return () => {
      live.current = false;
      off();
    };
  }, [read]);

  if (!agents.providers) return null;

  /** Runs one action: buttons wait, the answer replaces the status, a failure shows where it belongs. */
  const act = async (about: string | null, work: () => Promise<ProviderStatus>, done?: (s: ProviderStatus) => void) => {
    setBusy(true);
    if (about) setNotes((n) => ({ ...n, [about]: null }));
    else setError('');
    try {
      const s = await work();
      if (!live.current) return;
      setStatus(s);
      done?.(s);
    } catch (e) {
      if (!live.current) return;
      if (about) setNotes((n) => ({ ...n, [about]: { text: failureText(e), bad: true } }));
      else setError(failureText(e));
    } finally {
      if (live.current) setBusy(false);
    }
  };

  const remove = (id: string, about: string | null) =>
    act(
      about,
      () => (agents.removeProvider ? agents.removeProvider(id) : Promise.reject(new Error('This app cannot remove.'))),
      () => {
        send(KEYS_EVENT);
        if (about) {
          setNotes((n) => ({ ...n, [about]: { text: REMOVED_TEXT, bad: false } }));
          setValues({});
        } else setRowsNote(REMOVED_TEXT);
      },
    );

  const use = (agent: AgentKindWithKeys, id: string, label: string, about: string | null) =>
    act(
      about,
      () => (agents.useProvider ? agents.useProvider(agent, id) : Promise.reject(new Error('This app cannot switch.'))),
      () => {
        send(KEYS_EVENT);
        if (about) setNotes((n) => ({ ...n, [about]: { text: `${AGENT_NAMES[agent]} now runs on ${label}.`, bad: false } }));
      },
    );

  const toggleForm = (p: Provider) => {
    if (openForm === p.id) {
      setOpenForm(null);
      return;
    }
    const entry = entryOf(status, p.id);
    const start: Record<string, string> = {};
    for (const f of p.fields) {
      if (f.secret) start[f.name] = '';
      else start[f.name] = entry?.saved ? (entry.fields[f.name] ?? '') : (f.presets?.[0]?.value ?? '');
    }
    setValues(start);
    setOpenForm(p.id);
    setNotes((n) => ({ ...n, [p.id]: null }));
  };

  const save = (p: Provider) => {
    const entry = entryOf(status, p.id);
    const kept = new Set(p.fields.filter((f) => f.secret && entry?.saved && entry.fields[f.name]).map((f) => f.name));
    const checked = checkFields(p.id, values, kept);
    if (!checked.ok) {
      setNotes((n) => ({ ...n, [p.id]: { text: checked.error, bad: true } }));
      return;
    }
    void act(
      p.id,
      () => (agents.saveProvider ? agents.saveProvider(p.id, values, true) : Promise.reject(new Error('This app cannot keep keys.'))),
      () => {
        send(KEYS_EVENT);
        setValues((v) => {
          const next = { ...v };
          for (const f of p.fields) if (f.secret) next[f.name] = '';
          return next;
        });
        setNotes((n) => ({ ...n, [p.id]: { text: `Saved. ${AGENT_NAMES[p.agent]} now runs on ${p.label}.`, bad: false } }));
      },
    );
  };

  const check = async (p: Provider) => {
    if (!agents.checkProvider) return;
    setBusy(true);
    try {
      const v = await agents.checkProvider(p.id);
      if (live.current) setNotes((n) => ({ ...n, [p.id]: { text: CHECK_TEXT[v], bad: v === 'refused' } }));
    } catch (e) {
      if (live.current) setNotes((n) => ({ ...n, [p.id]: { text: failureText(e), bad: true } }));
    } finally {
      if (live.current) setBusy(false);
    }
  };

  return (
    <section className="ag-panel" data-testid="providers-panel" aria-labelledby="ag-providers-title">
      <h2 id="ag-providers-title" className="ag-title">
        Providers
      </h2>
      <p className="ag-lede">
        Agents run on your own subscription. Add a key to run them on your own account instead. Keys stay in your{' '}
        {storageWord(status)}.
      </p>
      {error ? (
        <p className="ag-note ag-bad" role="alert" data-testid="providers-error">
          {error}
        </p>
      ) : null}
      <ul className="ag-rows">
        {KEY_PROVIDERS.map((k) => {
          const saved = entryOf(status, k.id)?.saved === true;
          return (
            <li key={k.id} className="ag-row" data-testid={`key-${k.id}`} data-saved={saved}>
              <ProviderMark id={k.id} size={18} />
              <div className="ag-row-main">
                <span className="ag-row-name">{k.name}</span>
                <span className="ag-row-line">{status ? keyRowText(status, k.id) : ''}</span>
              </div>
              {saved ? (
                <>
                  <button type="button" className="ag-btn" disabled={busy} onClick={() => send(ADD_KEY_EVENT, { provider: k.id })}>
                    Replace
                  </button>
                  <button type="button" className="ag-btn ag-quiet" disabled={busy} onClick={() => void remove(k.id, null)}>
                    Remove
                  </button>
                </>
              ) : (
                <button
                  type="button"
                  className="ag-btn"
                  data-testid={`add-key-${k.id}`}
                  disabled={busy || !agents.saveProvider}
                  onClick={() => send(ADD_KEY_EVENT, { provider: k.id })}
                >
                  Add key
                </button>
              )}
            </li>
          );
        })}
      </ul>
      {rowsNote ? (
        <p className="ag-note" role="status" data-testid="providers-removed">
          {rowsNote}
        </p>
      ) : null}
      <details className="ag-more" data-testid="providers-more">
        <summary>More ways to run Claude Code and Codex</summary>
        {(['claude', 'codex'] as const).map((agent) => {
          const onSub = activeOf(status, agent) === 'subscription';
          return (
            <div key={agent} className="ag-group" data-agent={agent}>
              <h3 className="ag-group-title">{AGENT_NAMES[agent]}</h3>
              <div className="ag-way">
                <div className="ag-row-main">
                  <span className="ag-row-name">Your subscription</span>
                  <span className="ag-row-line">{subscriptionText(status, agent)}</span>
                </div>
                {!onSub ? (
                  <button type="button" className="ag-btn" disabled={busy} onClick={() => void use(agent, 'subscription', 'your subscription', null)}>
                    Use
                  </button>
                ) : null}
              </div>
              {otherWays(agent).map((p) => {
                const entry = entryOf(status, p.id);
                const saved = entry?.saved === true;
                const active = activeOf(status, agent) === p.id;
                const formOpen = openForm === p.id;
                const note = notes[p.id];
                return (
                  <div key={p.id} className="ag-way" data-testid={`way-${p.id}`}>
                    <ProviderMark id={p.id} size={16} />
                    <div className="ag-row-main">
                      <span className="ag-row-name">{p.label}</span>
                      <span className="ag-row-line">{otherWayText(status, p.id, formOpen)}</span>
                    </div>
                    <button type="button" className="ag-btn" disabled={busy} onClick={() => toggleForm(p)}>
                      {formOpen ? 'Close' : saved ? 'Edit' : 'Add'}
                    </button>
                    {formOpen ? (
                      <form
                        className="ag-form"
                        onSubmit={(e) => {
                          e.preventDefault();
                          save(p);
                        }}
                      >
                        <p className="ag-form-note">{p.note}</p>
                        {p.fields.map((f) => (
                          <FieldInput
                            key={f.name}
                            field={f}
                            value={values[f.name] ?? ''}
                            savedMask={f.secret && saved ? entry?.fields[f.name] : undefined}
                            onChange={(v) => setValues((old) => ({ ...old, [f.name]: v }))}
                          />
                        ))}
                        <div className="ag-actions">
                          <button type="submit" className="ag-btn ag-primary" disabled={busy}>
                            {active ? 'Save' : 'Save and use'}
                          </button>
                          {saved && !active ? (
                            <button type="button" className="ag-btn" disabled={busy} onClick={() => void use(agent, p.id, p.label, p.id)}>
                              Use
                            </button>
                          ) : null}
                          {saved && hasKeyCheck(p.id) ? (
                            <button type="button" className="ag-btn" disabled={busy} onClick={() => void check(p)}>
                              Check key
                            </button>
                          ) : null}
                          {saved ? (
                            <button type="button" className="ag-btn ag-quiet" disabled={busy} onClick={() => void remove(p.id, p.id)}>
                              Remove
                            </button>
                          ) : null}
                        </div>
                      </form>
                    ) : null}
                    {note ? (
                      <p className={`ag-note ag-way-note${note.bad ? ' ag-bad' : ''}`} role="status">
                        {note.text}
                      </p>
                    ) : null}
                  </div>
                );
              })}
            </div>
          );
        })}
      </details>
    </section>
  );
}

function FieldInput({
  field,
  value,
  savedMask,
  onChange,
}: {
  field: ProviderField;
  value: string;
  savedMask: string | undefined;
  onChange: (v: string) => void;
}) {
  const placeholder = field.secret && savedMask ? `${savedMask}  (leave empty to keep it)` : field.placeholder;
  return (
    <div className="ag-field">
      <span className="ag-label">
        {field.label}
        {field.required ? '' : ' (optional)'}
      </span>
      {field.presets ? (
        <div className="ag-presets">
          {field.presets.map((p) => (
            <button
              key={p.value}
              type="button"
              className="ag-preset"
              aria-pressed={value === p.value}
              onClick={() => onChange(value === p.value ? '' : p.value)}
            >
              <span className="ag-preset-label">{p.label}</span>
              <span className="ag-preset-note">{p.note}</span>
            </button>
          ))}
          <span className="ag-label">Or any other model id</span>
        </div>
      ) : null}
      <input
        className="ag-input"
        type={field.secret ? 'password' : 'text'}
        aria-label={shortLabel(field.label)}
        autoComplete="off"
        autoCapitalize="off"
        autoCorrect="off"
        spellCheck={false}
        placeholder={placeholder}
        value={value}
        onChange={(e) => onChange(e.target.value)}
      />
    </div>
  );
}

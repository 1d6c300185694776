// The key sheet: paste a provider key, see whose it is, connect it. Opened by "tovrin-add-key".

import { useEffect, useRef, useState } from 'react';
import type { Host } from '../host/types';
import { ADD_KEY_EVENT, KEYS_EVENT, on, send } from './events';
import {
  canConnect,
  connect,
  detectedLine,
  doneLine,
  doneTitle,
  noteLine,
  openSheet,
  SHEET_TEXT,
  sheetProvider,
  typed,
  type SheetState,
} from './keySheet';
import { ProviderMark } from './ProviderMark';
import { detectKey, KEY_PROVIDERS, keyPlaceholder, keyProvider, type KeyProviderId } from './providers';
import './agents.css';

export function KeySheet({ host }: { host: Host }) {
  const agents = host.agents;
  const [open, setOpen] = useState(false);
  const [s, setS] = useState<SheetState>(() => openSheet(null));
  const field = useRef<HTMLInputElement>(null);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    const off = on(ADD_KEY_EVENT, (detail) => {
      const provider = typeof detail === 'object' && detail !== null ? (detail as { provider?: unknown }).provider : undefined;
      setS(openSheet(provider));
      setOpen(true);
      requestAnimationFrame(() => field.current?.focus());
    });
    return () => {
      live.current = false;
      off();
    };
  }, []);

  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') setOpen(false);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [open]);

  if (!open || !agents.saveProvider) return null;
  const saveProvider = agents.saveProvider.bind(agents);
  const checkProvider = agents.checkProvider?.bind(agents);
  const provider = sheetProvider(s);
  const kp = provider ? keyProvider(provider)! : null;
  const detected = detectKey(s.text);
  const note = noteLine(s);

  const onConnect = () => {
    void connect(
      s,
      { saveProvider, ...(checkProvider ? { checkProvider } : {}) },
      (next) => live.current && setS(next),
      () => send(KEYS_EVENT),
    );
  };

  let body;
  if (s.phase === 'done' && s.done) {
    const p = keyProvider(s.done.provider)!;
    body = (
      <>
        <h2 className="ag-sheet-title">
          <ProviderMark id={p.id} size={20} /> {doneTitle(p)}
        </h2>
        <p className="ag-lede">{doneLine(p, s.done.mask, s.done.checked)}</p>
        <div className="ag-actions">
          <button type="button" className="ag-btn ag-primary" data-testid="add-key-done" onClick={() => setOpen(false)}>
            Done
          </button>
        </div>
      </>
    );
  } else {
    body = (
      <>
        <h2 className="ag-sheet-title" id="ag-sheet-title">
          {SHEET_TEXT.title}
        </h2>
        <p className="ag-lede">{SHEET_TEXT.lede}</p>
        {detected ? (
          <p className="ag-detected" data-testid="add-key-detected">
            <ProviderMark id={detected} size={18} />
            <span>
              <strong>{detectedLine(keyProvider(detected)!)}</strong> {keyProvider(detected)!.line}
            </span>
          </p>
        ) : (
          <div className="ag-radios" role="radiogroup" aria-label="Provider">
            {KEY_PROVIDERS.map((k) => (
              <label key={k.id} className="ag-radio">
                <input
                  type="radio"
                  name="ag-key-provider"
                  checked={s.picked === k.id}
                  onChange={() => setS({ ...s, picked: k.id as KeyProviderId })}
                />
                <ProviderMark id={k.id} size={14} />
                {k.name}
              </label>
            ))}
          </div>
        )}
        <label className="ag-field">
          <span className="ag-label">Key</span>
          <input
            ref={field}
            type="password"
            className="ag-input"
            data-testid="add-key-field"
            autoComplete="off"
            autoCapitalize="off"
            autoCorrect="off"
            spellCheck={false}
            placeholder={keyPlaceholder(s.picked)}
            value={s.text}
            disabled={s.phase === 'busy'}
            onChange={(e) => setS(typed(s, e.target.value))}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && canConnect(s)) onConnect();
            }}
          />
        </label>
        <p className={`ag-note${s.phase === 'error' ? ' ag-bad' : ''}`} role="status" data-testid="add-key-note">
          {note}
        </p>
        <div className="ag-actions">
          {kp ? (
            <button type="button" className="ag-btn ag-quiet ag-left" onClick={() => void host.shell.openUrl(kp.keyPage).catch(() => {})}>
              Get an {kp.name} key
            </button>
          ) : null}
          <button type="button" className="ag-btn" onClick={() => setOpen(false)}>
            Cancel
          </button>
          <button
            type="button"
            className="ag-btn ag-primary"
            data-testid="add-key-connect"
            disabled={!canConnect(s)}
            onClick={onConnect}
          >
            {s.phase === 'busy' ? 'Connecting' : 'Connect'}
          </button>
        </div>
      </>
    );
  }

  return (
    <div className="ag-backdrop" onMouseDown={(e) => e.target === e.currentTarget && setOpen(false)}>
      <div className="ag-sheet" role="dialog" aria-modal="true" aria-labelledby="ag-sheet-title" data-testid="add-key" data-phase={s.phase}>
        {body}
      </div>
    </div>
  );
}

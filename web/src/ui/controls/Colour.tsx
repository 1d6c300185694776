// The colour row of the inspectors and its picker: swatch, hex or token name, opacity or use
// count; the picker with the design's colour tokens, the saturation and value square, the hue and
// alpha bars, the eyedropper, and hex and opacity fields.

import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type PointerEvent } from 'react';
import { colourHex, formatColour, hexInput, hsvToRgb, rgbToHsv, type Colour, type Hsv } from '../../lib/style/colour';
import { alphaText, colourTokens, hexCommit, opacityInput, pickerPosition, shownColour, useCountTip, withOpacity } from './choices';
import { NumericField } from './NumericField';
import type { Phase } from './numeric';
import { isTokenValue, tokenShown, type DesignToken } from './tokens';
import './controls.css';

export type ColourChange = (css: string, phase: Phase) => void;

/** A text field that commits when it is left; Enter leaves it, Escape leaves it without committing. */
function LeaveField({ label, start, onLeave, className }: { label: string; start: string; onLeave: (text: string) => void; className?: string }) {
  const [draft, setDraft] = useState<string | null>(null);
  const cancelled = useRef(false);
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    e.stopPropagation();
    if (e.key === 'Enter') e.currentTarget.blur();
    else if (e.key === 'Escape') {
      cancelled.current = true;
      e.currentTarget.blur();
    }
  };
  return (
    <input
      className={className ?? 'tz-hex'}
      aria-label={label}
      title={label}
      spellCheck={false}
      value={draft ?? start}
      onFocus={(e) => {
        cancelled.current = false;
        e.currentTarget.select();
      }}
      onChange={(e) => setDraft(e.target.value)}
      onKeyDown={onKeyDown}
      onKeyUp={(e) => e.stopPropagation()}
      onBlur={() => {
        const text = draft;
        setDraft(null);
        if (!cancelled.current && text !== null) onLeave(text);
        cancelled.current = false;
      }}
    />
  );
}

export interface ColourRowProps {
  css: string;
  resolved: string;
  tokens?: DesignToken[];
  testId?: string;
  uses?: number;
  onRemove?: () => void;
  onChange: ColourChange;
}

export function ColourRow({ css, resolved, tokens = [], testId, uses, onRemove, onChange }: ColourRowProps) {
  const colour = shownColour(resolved);
  const [open, setOpen] = useState(false);
  const swatch = useRef<HTMLButtonElement>(null);
  const token = isTokenValue(css) ? tokenShown(css) : null;
  return (
    <div className="tz-colour-row" data-testid={testId}>
      <button
        ref={swatch}
        type="button"
        className="tz-swatch"
        title="Pick a colour"
        aria-label="Pick a colour"
        onClick={() => setOpen((o) => !o)}
      >
        <span style={{ background: formatColour(colour) }} />
      </button>
      {token !== null ? (
        <span className="tz-token" title={`${token}: ${resolved}`}>
          {token}
        </span>
      ) : (
        <LeaveField
          label="Hex"
          start={colourHex(colour)}
          onLeave={(text) => {
            const out = hexCommit(text, colour);
            if (out) onChange(out, 'commit');
          }}
        />
      )}
      {uses !== undefined ? (
        <span className="tz-uses" title={useCountTip(uses)}>
          {uses}
        </span>
      ) : (
        <NumericField
          label=""
          value={Math.round(colour.a * 100)}
          css={String(Math.round(colour.a * 100))}
          unit=""
          min={0}
          max={100}
          width={60}
          suffix="%"
          onChange={(text, phase) => {
            const n = Number.parseFloat(text);
            if (Number.isFinite(n)) onChange(withOpacity(colour, n), phase);
          }}
        />
      )}
      {onRemove && (
        <button type="button" className="tz-icon-btn" title="Remove" aria-label="Remove" onClick={onRemove}>
          −
        </button>
      )}
      {open && swatch.current && (
        <ColourPicker anchor={swatch.current} colour={colour} tokens={tokens} onChange={onChange} onClose={() => setOpen(false)} />
      )}
    </div>
  );
}

interface EyeDropperApi {
  open(): Promise<{ sRGBHex: string }>;
}

function eyeDropper(): (new () => EyeDropperApi) | null {
  const w = window as unknown as { EyeDropper?: new () => EyeDropperApi };
  return typeof w.EyeDropper === 'function' ? w.EyeDropper : null;
}

export interface ColourPickerProps {
  anchor: HTMLElement;
  colour: Colour;
  tokens?: DesignToken[];
  onChange: ColourChange;
  onClose: () => void;
}

type Drag = 'sv' | 'hue' | 'alpha';

export function ColourPicker({ anchor, colour, tokens = [], onChange, onClose }: ColourPickerProps) {
  const box = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState(() => pickerPosition(anchor.getBoundingClientRect(), window.innerHeight));
  const [hsv, setHsv] = useState<Hsv>(() => rgbToHsv(colour));
  const [alpha, setAlpha] = useState(colour.a);
  const dragging = useRef<Drag | null>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  // A colour from outside (an undo, another selection) replaces the one being edited, unless it
  // is the one this picker last reported.
  const key = formatColour(colour);
  useEffect(() => {
    if (dragging.current) return;
    const mine = formatColour(hsvToRgb(hsv, alpha));
    if (mine !== key) {
      setHsv(rgbToHsv(colour));
      setAlpha(colour.a);
    }
  }, [key]);

  useLayoutEffect(() => setPos(pickerPosition(anchor.getBoundingClientRect(), window.innerHeight)), [anchor]);

  useEffect(() => {
    const onDown = (e: Event) => {
      const t = e.target as Node | null;
      if (t && (box.current?.contains(t) || anchor.contains(t))) return;
      closeRef.current();
    };
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.stopPropagation();
      e.preventDefault();
      closeRef.current();
    };
    document.addEventListener('pointerdown', onDown, true);
    window.addEventListener('keydown', onKey, true);
    return () => {
      document.removeEventListener('pointerdown', onDown, true);
      window.removeEventListener('keydown', onKey, true);
    };
  }, [anchor]);

  const report = (h: Hsv, a: number, phase: Phase) => onChange(formatColour(hsvToRgb(h, a)), phase);

  const fromPointer = (e: PointerEvent<HTMLDivElement>, which: Drag, phase: Phase) => {
    const r = e.currentTarget.getBoundingClientRect();
    const fx = Math.min(1, Math.max(0, (e.clientX - r.left) / Math.max(1, r.width)));
    const fy = Math.min(1, Math.max(0, (e.clientY - r.top) / Math.max(1, r.height)));
    let h = hsv;
    let a = alpha;
    if (which === 'sv') h = { ...hsv, s: fx, v: 1 - fy };
    else if (which === 'hue') h = { ...hsv, h: fx * 360 };
    else a = Math.round(fx * 100) / 100;
    setHsv(h);
    setAlpha(a);
    report(h, a, phase);
  };
  const dragHandlers = (which: Drag) => ({
    onPointerDown: (e: PointerEvent<HTMLDivElement>) => {
      if (e.button !== 0) return;
      e.currentTarget.setPointerCapture(e.pointerId);
      dragging.current = which;
      fromPointer(e, which, 'preview');
    },
    onPointerMove: (e: PointerEvent<HTMLDivElement>) => {
      if (dragging.current === which) fromPointer(e, which, 'preview');
    },
    onPointerUp: (e: PointerEvent<HTMLDivElement>) => {
      if (dragging.current !== which) return;
      dragging.current = null;
      fromPointer(e, which, 'commit');
    },
  });

  const current = hsvToRgb(hsv, alpha);
  const pure = formatColour(hsvToRgb({ h: hsv.h, s: 1, v: 1 }));
  const opaque = formatColour({ ...current, a: 1 });
  const Dropper = eyeDropper();
  const named = colourTokens(tokens);

  const setFrom = (c: Colour) => {
    setHsv(rgbToHsv(c));
    setAlpha(c.a);
    onChange(formatColour(c), 'commit');
  };

  return (
    <div
      ref={box}
      className="tz-picker"
      data-ui=""
      data-testid="colour-picker"
      style={{ left: pos.left, top: pos.top }}
      onPointerDown={(e) => e.stopPropagation()}
      onKeyDown={(e) => e.stopPropagation()}
    >
      {named.length > 0 && (
        <div className="tz-picker-tokens">
          <div className="tz-picker-head">Colours in this design</div>
          <div className="tz-picker-swatches">
            {named.map((t) => (
              <button
                key={t.name}
                type="button"
                className="tz-token-swatch"
                title={`${t.name} ${t.value}`}
                aria-label={t.name.slice(2)}
                onClick={() => onChange(`var(${t.name})`, 'commit')}
              >
                <span style={{ background: t.value }} />
              </button>
            ))}
          </div>
        </div>
      )}
      <div className="tz-sv" style={{ backgroundColor: pure }} {...dragHandlers('sv')}>
        <span className="tz-knob" style={{ left: `${hsv.s * 100}%`, top: `${(1 - hsv.v) * 100}%`, background: opaque }} />
      </div>
      <div className="tz-bar tz-hue" {...dragHandlers('hue')}>
        <span className="tz-knob" style={{ left: `${(hsv.h / 360) * 100}%`, background: pure }} />
      </div>
      <div className="tz-bar tz-alpha" {...dragHandlers('alpha')}>
        <span className="tz-alpha-fill" style={{ background: `linear-gradient(90deg, transparent, ${opaque})` }} />
        <span className="tz-knob" style={{ left: `${alpha * 100}%`, background: formatColour(current) }} />
      </div>
      <div className="tz-picker-row">
        {Dropper && (
          <button
            type="button"
            className="tz-icon-btn"
            title="Pick a colour from the screen"
            aria-label="Pick a colour from the screen"
            data-testid="eyedropper"
            onClick={() => {
              new Dropper()
                .open()
                .then((r) => {
                  const c = hexInput(r.sRGBHex, alpha);
                  if (c) setFrom(c);
                })
                .catch(() => {});
            }}
          >
            <svg width="14" height="14" viewBox="0 0 16 16" fill="none" stroke="currentColor" strokeWidth="1.5" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
              <path d="M10.5 2.5l3 3-1.5 1.5-3-3z" />
              <path d="M9 4l3 3-6.5 6.5H2.5v-3z" />
            </svg>
          </button>
        )}
        <LeaveField
          label="Hex"
          start={colourHex(current)}
          onLeave={(text) => {
            const c = hexInput(text, alpha);
            if (c) setFrom(c);
          }}
        />
        <LeaveField
          label="Opacity"
          className="tz-hex tz-pct"
          start={alphaText(current)}
          onLeave={(text) => {
            const n = opacityInput(text);
            if (n !== null) setFrom({ ...current, a: n / 100 });
          }}
        />
      </div>
    </div>
  );
}

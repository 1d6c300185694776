// The numeric field and the sizing field of the inspectors: typed values with units, tokens and
// arithmetic, arrow steps, and scrubbing on the label. Keys stop at the field.

import { useEffect, useRef, useState, type KeyboardEvent, type PointerEvent, type ReactNode } from 'react';
import { MIXED, MIXED_TIP, Stepper, committedText, scrubValue, shownText, type NumericLimits, type Phase } from './numeric';
import { Select } from './Controls';
import './controls.css';

export type NumericChange = (css: string, phase: Phase, key?: string) => void;

export interface NumericFieldProps {
  label: ReactNode;
  value: number | null;
  css: string;
  unit?: string;
  min?: number;
  max?: number;
  step?: number;
  disabled?: boolean;
  title?: string;
  testId?: string;
  suffix?: ReactNode;
  width?: number;
  trailing?: ReactNode;
  /** Shown instead of the value (the sizing field's "Fill" and "Fit"). */
  shownOverride?: string;
  onChange: NumericChange;
}

/** Sends a copy of an undo or redo key to the page, after the field has let go of focus. */
function passKeyToPage(e: KeyboardEvent<HTMLInputElement>) {
  const init: KeyboardEventInit = {
    key: e.key,
    code: e.code,
    ctrlKey: e.ctrlKey,
    metaKey: e.metaKey,
    shiftKey: e.shiftKey,
    altKey: e.altKey,
    bubbles: true,
    cancelable: true,
  };
  e.currentTarget.blur();
  document.dispatchEvent(new KeyboardEvent('keydown', init));
}

export function NumericField(props: NumericFieldProps) {
  const { label, value, css, disabled, title, testId, suffix, width, trailing, onChange } = props;
  const unit = props.unit ?? 'px';
  const lim: NumericLimits = { min: props.min, max: props.max, unit, step: props.step ?? 1 };
  const stepper = useRef<Stepper>(null as unknown as Stepper);
  if (!stepper.current) stepper.current = new Stepper();
  const [draft, setDraft] = useState<string | null>(null);
  const endedByKey = useRef(false);
  const justStepped = useRef(false);
  const scrub = useRef<{ id: number; x: number; start: number; last: number | null } | null>(null);
  const mixed = value === null;
  const shown = props.shownOverride ?? shownText(value, css);

  useEffect(() => stepper.current.seen(value), [value]);

  const commitDraft = () => {
    if (draft === null) return;
    const out = committedText(draft, shown, lim);
    setDraft(null);
    stepper.current.reset();
    if (out !== null) onChange(out, 'commit');
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    e.stopPropagation();
    const input = e.currentTarget;
    const typing = draft !== null && draft !== shown;
    if ((e.ctrlKey || e.metaKey) && !typing && /^[zy]$/i.test(e.key)) {
      e.preventDefault();
      passKeyToPage(e);
      return;
    }
    if (e.key === 'Enter' || e.key === 'Escape') {
      e.preventDefault();
      if (e.key === 'Enter') commitDraft();
      else setDraft(null);
      endedByKey.current = true;
      input.blur();
      return;
    }
    const whole = input.selectionStart === 0 && input.selectionEnd === input.value.length;
    const vertical = e.key === 'ArrowUp' || e.key === 'ArrowDown';
    const sideways = (e.key === 'ArrowLeft' || e.key === 'ArrowRight') && !typing && (whole || justStepped.current);
    if (!vertical && !sideways) {
      justStepped.current = false;
      return;
    }
    e.preventDefault();
    if (mixed || disabled) return;
    const dir = e.key === 'ArrowUp' || e.key === 'ArrowRight' ? 1 : -1;
    const next = stepper.current.step(value, dir, e.shiftKey, lim);
    if (!next) return;
    justStepped.current = true;
    setDraft(null);
    onChange(next.css, 'commit', stepper.current.key);
    requestAnimationFrame(() => input.select());
  };

  const onLabelDown = (e: PointerEvent<HTMLSpanElement>) => {
    if (disabled || mixed || e.button !== 0) return;
    e.preventDefault();
    e.currentTarget.setPointerCapture(e.pointerId);
    scrub.current = { id: e.pointerId, x: e.clientX, start: value, last: null };
  };
  const onLabelMove = (e: PointerEvent<HTMLSpanElement>) => {
    const s = scrub.current;
    if (!s || s.id !== e.pointerId) return;
    const v = scrubValue(s.start, e.clientX - s.x, e.shiftKey, lim);
    if (v === null || v === s.last) return;
    s.last = v;
    onChange(`${v}${unit}`, 'preview');
  };
  const onLabelUp = (e: PointerEvent<HTMLSpanElement>) => {
    const s = scrub.current;
    if (!s || s.id !== e.pointerId) return;
    scrub.current = null;
    stepper.current.reset();
    if (s.last !== null) onChange(`${s.last}${unit}`, 'commit');
  };

  return (
    <label
      className={'tz-num' + (disabled ? ' tz-off' : '')}
      title={title}
      style={width ? { width } : undefined}
      data-testid={testId}
    >
      <span
        className={'tz-num-label' + (disabled || mixed ? '' : ' tz-scrub')}
        title={mixed ? MIXED_TIP : undefined}
        onPointerDown={onLabelDown}
        onPointerMove={onLabelMove}
        onPointerUp={onLabelUp}
        onPointerCancel={onLabelUp}
      >
        {label}
      </span>
      <input
        className={'tz-num-input' + (shown === MIXED && draft === null ? ' tz-mixed' : '')}
        value={draft ?? shown}
        disabled={disabled}
        spellCheck={false}
        onFocus={(e) => {
          endedByKey.current = false;
          justStepped.current = false;
          e.currentTarget.select();
        }}
        onChange={(e) => {
          justStepped.current = false;
          setDraft(e.target.value);
        }}
        onKeyDown={onKeyDown}
        onKeyUp={(e) => e.stopPropagation()}
        onBlur={() => {
          if (!endedByKey.current) commitDraft();
          else setDraft(null);
          endedByKey.current = false;
        }}
      />
      {suffix !== undefined && <span className="tz-num-suffix">{suffix}</span>}
      {trailing}
    </label>
  );
}

export type SizingMode = 'fixed' | 'fill' | 'fit' | '';

export interface SizingFieldProps {
  label: string;
  value: number | null;
  mode: SizingMode;
  css: string;
  testId?: string;
  onChange: NumericChange;
  onMode: (mode: Exclude<SizingMode, ''>) => void;
}

export function SizingField({ label, value, mode, css, testId, onChange, onMode }: SizingFieldProps) {
  const override = mode === 'fill' ? 'Fill' : mode === 'fit' ? 'Fit' : undefined;
  return (
    <div className="tz-sizing">
      <NumericField
        label={label}
        value={value}
        css={css}
        testId={testId}
        onChange={onChange}
        {...(override ? { shownOverride: override } : {})}
      />
      <Select
        label={`${label} sizing`}
        value={mode}
        options={[
          { value: 'fixed', label: 'Fixed' },
          { value: 'fill', label: 'Fill' },
          { value: 'fit', label: 'Fit' },
        ]}
        onChange={(v) => onMode(v as Exclude<SizingMode, ''>)}
      />
    </div>
  );
}

export { MIXED };

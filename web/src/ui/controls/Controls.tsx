// The small inspector controls: section, row, select, segmented choice, check box, icon toggle.
// Keys pressed in them stop there, so the canvas's shortcuts never see them.

import type { KeyboardEvent, ReactNode } from 'react';
import { sectionActions, selectEntries, type SelectOption } from './choices';
import './controls.css';

const stopKeys = (e: KeyboardEvent) => e.stopPropagation();

export interface SectionProps {
  title: string;
  on?: boolean;
  onAdd?: () => void;
  onRemove?: () => void;
  actions?: ReactNode;
  several?: boolean;
  testId?: string;
  children?: ReactNode;
}

export function Section({ title, on = true, onAdd, onRemove, actions, several, testId, children }: SectionProps) {
  const labels = sectionActions({ title, on, canAdd: !!onAdd, canRemove: !!onRemove, several });
  return (
    <section className={'tz-sec' + (on ? '' : ' tz-sec-off')} data-testid={testId}>
      <header className="tz-sec-head">
        <span className="tz-sec-title">{title}</span>
        <span className="tz-sec-actions">
          {actions}
          {labels.add && (
            <button type="button" className="tz-icon-btn" title={labels.add} aria-label={labels.add} onClick={onAdd}>
              +
            </button>
          )}
          {labels.remove && (
            <button type="button" className="tz-icon-btn" title={labels.remove} aria-label={labels.remove} onClick={onRemove}>
              −
            </button>
          )}
        </span>
      </header>
      {on && <div className="tz-sec-body">{children}</div>}
    </section>
  );
}

export function Row({ columns = 2, children }: { columns?: number; children?: ReactNode }) {
  return (
    <div className="tz-row" style={{ gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }}>
      {children}
    </div>
  );
}

export interface SelectProps {
  value: string;
  options: SelectOption[];
  label: string;
  testId?: string;
  icon?: ReactNode;
  onChange: (value: string) => void;
}

export function Select({ value, options, label, testId, icon, onChange }: SelectProps) {
  return (
    <span className="tz-select">
      {icon && <span className="tz-select-icon">{icon}</span>}
      <select
        aria-label={label}
        title={label}
        value={value}
        data-testid={testId}
        onKeyDown={stopKeys}
        onKeyUp={stopKeys}
        onChange={(e) => onChange(e.target.value)}
      >
        {selectEntries(value, options).map((entry) =>
          entry.kind === 'option' ? (
            <option key={'o:' + entry.value} value={entry.value} disabled={entry.value === '' && value === ''}>
              {entry.label}
            </option>
          ) : (
            <optgroup key={'g:' + entry.label} label={entry.label}>
              {entry.options.map((o) => (
                <option key={o.value} value={o.value}>
                  {o.label}
                </option>
              ))}
            </optgroup>
          ),
        )}
      </select>
    </span>
  );
}

export interface SegmentedProps {
  value: string;
  options: Array<{ value: string; label: string; icon?: ReactNode }>;
  label: string;
  onChange: (value: string) => void;
}

export function Segmented({ value, options, label, onChange }: SegmentedProps) {
  return (
    <div className="tz-seg" role="radiogroup" aria-label={label} onKeyDown={stopKeys}>
      {options.map((o) => (
        <button
          key={o.value}
          type="button"
          role="radio"
          aria-checked={o.value === value}
          aria-label={o.label}
          title={o.label}
          className={'tz-seg-btn' + (o.value === value ? ' tz-on' : '')}
          onClick={() => onChange(o.value)}
        >
          {o.icon ?? o.label}
        </button>
      ))}
    </div>
  );
}

export function CheckBox({ on, children, testId, onChange }: { on: boolean; children?: ReactNode; testId?: string; onChange: (on: boolean) => void }) {
  return (
    <label className="tz-check">
      <input type="checkbox" checked={on} data-testid={testId} onKeyDown={stopKeys} onChange={(e) => onChange(e.target.checked)} />
      <span>{children}</span>
    </label>
  );
}

export function IconToggle({ on, label, children, testId, onPress }: { on: boolean; label: string; children?: ReactNode; testId?: string; onPress: () => void }) {
  return (
    <button
      type="button"
      className={'tz-toggle' + (on ? ' tz-on' : '')}
      aria-pressed={on}
      aria-label={label}
      title={label}
      data-testid={testId}
      onKeyDown={stopKeys}
      onClick={onPress}
    >
      {children}
    </button>
  );
}

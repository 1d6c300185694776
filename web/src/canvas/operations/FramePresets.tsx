// The frame tool's preset bar: "Free", then the three frame sizes; the tool's hint stands beside it.

import { FRAME_PRESETS, choosePreset, type FramePreset } from './frames';
import './operations.css';

export function FramePresets({ value, hint, onChange }: { value: FramePreset | null; hint?: string; onChange: (preset: FramePreset | null) => void }) {
  return (
    <div className="cv-presets" data-ui="" data-testid="frame-presets" role="radiogroup" aria-label="Frame size">
      <button type="button" role="radio" aria-checked={value === null} className={'cv-preset' + (value === null ? ' cv-on' : '')} onClick={() => onChange(null)}>
        Free
      </button>
      {FRAME_PRESETS.map((p) => (
        <button
          key={p.id}
          type="button"
          role="radio"
          aria-checked={value === p.id}
          data-preset={p.id}
          className={'cv-preset' + (value === p.id ? ' cv-on' : '')}
          onClick={() => onChange(choosePreset(value, p.id))}
        >
          {p.label}
          <span className="cv-preset-size">
            {p.w} × {p.h}
          </span>
        </button>
      ))}
      {hint && (
        <span className="cv-presets-hint">
          {hint} <kbd>Esc</kbd>
        </span>
      )}
    </div>
  );
}

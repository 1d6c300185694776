// The shader card of the Fill section: the shader child's parameters as sliders, whether it shows
// always or on hover, hiding it and taking it away.

import { useRef, useState, type KeyboardEvent, type PointerEvent } from 'react';
import type { Editor, ElementInfo } from '../../editor/editor';
import { removeElements } from '../../editor/structure';
import { IconToggle, Segmented } from '../../ui/controls/Controls';
import { Glyph } from './glyphs';
import { shaderParams, snapParam, type ShaderInfo, type ShaderParam } from './shader';

function Slider({ p, onWrite }: { p: ShaderParam; onWrite: (text: string) => void }) {
  const [live, setLive] = useState<string | null>(null);
  const track = useRef<HTMLDivElement>(null);
  const valueAt = (clientX: number) => {
    const r = track.current!.getBoundingClientRect();
    const t = Math.min(1, Math.max(0, (clientX - r.left) / Math.max(1, r.width)));
    return snapParam(p.min + t * (p.max - p.min), p);
  };
  const shown = live ?? snapParam(p.value, p);
  const at = ((Number(shown) - p.min) / Math.max(1e-9, p.max - p.min)) * 100;
  const onDown = (e: PointerEvent<HTMLDivElement>) => {
    e.currentTarget.setPointerCapture(e.pointerId);
    setLive(valueAt(e.clientX));
  };
  const onMove = (e: PointerEvent<HTMLDivElement>) => {
    if (live !== null) setLive(valueAt(e.clientX));
  };
  const onUp = (e: PointerEvent<HTMLDivElement>) => {
    if (live === null) return;
    const v = valueAt(e.clientX);
    setLive(null);
    onWrite(v);
  };
  const onKey = (e: KeyboardEvent<HTMLDivElement>) => {
    e.stopPropagation();
    const dir = e.key === 'ArrowRight' || e.key === 'ArrowUp' ? 1 : e.key === 'ArrowLeft' || e.key === 'ArrowDown' ? -1 : 0;
    if (!dir) return;
    e.preventDefault();
    onWrite(snapParam(Number(shown) + dir * p.step * (e.shiftKey ? 10 : 1), p));
  };
  const what = p.what ? `: ${p.what}` : '';
  return (
    <div className="dz-param" data-testid={`shader-param-${p.key}`} title={`${p.name}${what}. Double-click for ${p.default}.`}>
      <span className="dz-param-name">{p.name}</span>
      <div
        ref={track}
        className="dz-param-track"
        role="slider"
        tabIndex={0}
        aria-label={p.name}
        aria-valuemin={p.min}
        aria-valuemax={p.max}
        aria-valuenow={Number(shown)}
        onPointerDown={onDown}
        onPointerMove={onMove}
        onPointerUp={onUp}
        onPointerCancel={onUp}
        onKeyDown={onKey}
        onKeyUp={(e) => e.stopPropagation()}
        onDoubleClick={() => onWrite(snapParam(p.default, p))}
      >
        <span className="dz-param-fill" style={{ width: `${at}%` }} />
      </div>
      <span className="dz-param-value">{shown}</span>
    </div>
  );
}

export function ShaderCard({ editor, info, shader }: { editor: Editor; info: ElementInfo; shader: ShaderInfo }) {
  const id = shader.id;
  const params = shaderParams(shader);
  const hoverable = info.tag === 'button' || info.tag === 'a' || shader.on === 'hover';
  const attr = (name: string, value: string | null, label: string) => id && editor.setAttr([id], name, value, label);
  return (
    <div className="dz-shader" data-testid="fill-shader">
      <div className="dz-line">
        <span className="dz-shader-poster" aria-hidden />
        <div className="dz-grow">
          <div className="dz-shader-title">{shader.slug}</div>
          <div className="dz-note">{shader.on === 'hover' ? 'Fades in on hover and focus' : 'Shader, behind the content'}</div>
        </div>
        <IconToggle
          on={shader.hidden}
          label={shader.hidden ? 'Show shader' : 'Hide shader'}
          onPress={() => id && editor.commit({ [id]: { display: shader.hidden ? null : 'none' } }, shader.hidden ? 'Show shader' : 'Hide shader')}
        >
          <Glyph name={shader.hidden ? 'eyeOff' : 'eye'} />
        </IconToggle>
        <button
          type="button"
          className="tz-icon-btn"
          aria-label="Remove shader"
          title="Remove shader"
          onClick={() => id && editor.commitHtml('Remove shader', (t) => removeElements(t, [id]), { reload: true })}
        >
          −
        </button>
      </div>
      {hoverable && (
        <Segmented
          label="Shows"
          value={shader.on === 'hover' ? 'hover' : 'always'}
          options={[
            { value: 'always', label: 'Always' },
            { value: 'hover', label: 'On hover' },
          ]}
          onChange={(v) => attr('data-shader-on', v === 'hover' ? 'hover' : null, v === 'hover' ? 'Shader on hover' : 'Shader always')}
        />
      )}
      {params.map((p) => (
        <Slider key={p.key} p={p} onWrite={(text) => attr(`data-${p.key}`, text, `Shader ${p.key}`)} />
      ))}
    </div>
  );
}

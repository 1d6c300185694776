// The design inspector: the sections that edit the selected elements of a node's page (layout,
// auto layout, appearance, fills, border, outline, shadows, filters, text, colours, motion,
// prototype links and export). Every control writes inline CSS through the editor: dragging and
// scrubbing preview in the page, letting go records one undoable change.

import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type ReactNode } from 'react';
import type { Editor, EditorState, ElementInfo } from '../../editor/editor';
import type { StylePatch } from '../../editor/editor';
import { formatSpec, runsOf, type FormatKey } from '../../editor/edits';
import { MIXED, everyRun, parse as parseRuns, query, readClasses, type TextRun } from '../../editor/richtext';
import { CheckBox, IconToggle, Row, Section, Segmented, Select } from '../../ui/controls/Controls';
import { NumericField, SizingField, type SizingMode } from '../../ui/controls/NumericField';
import { ColourRow } from '../../ui/controls/Colour';
import type { Phase } from '../../ui/controls/numeric';
import type { DesignToken } from '../../ui/controls/tokens';
import { colourAt, layerOpacity, parsePosition, readLayers, replaceImageUrls, setLayerOpacity, writeLayers, EMPTY_IMAGE, type FillLayer, type Stop } from '../../lib/style/fill';
import { FILTERS, formatFilters, parseFilters, type Filter, type FilterFn } from '../../lib/style/filter';
import { NEW_SHADOW, parseShadows, type Shadow } from '../../lib/style/shadow';
import { contrastVerdict } from './contrast';
import { CATEGORY_NAMES, FONTS, currentFamily, familyValue, findFont, fontById, weightsOf, withFontLink, WEIGHT_NAMES } from './fonts';
import { ANIMATIONS, EASINGS, REVEAL, animationValue, easingByValue, easingOf, msOf, setKeyframes, transitionValue } from './motion';
import { AlignBar } from '../Panels';
import {
  ALIGN_LABELS,
  alignPatches,
  MODE_LABEL,
  NEW_BORDER,
  NEW_INNER,
  REMOVE_AUTO_LAYOUT,
  REMOVE_BORDER,
  SIDES,
  absolutePatch,
  alignCell,
  alignPatch,
  borderPatch,
  boxShadowValue,
  colourUsesPatch,
  common,
  flipped,
  flowNote,
  flowOf,
  flowPatch,
  gridColumns,
  headerOf,
  isAbsolute,
  isText,
  lineHeightPx,
  modePatch,
  num,
  outlinePatch,
  readBorder,
  readOutline,
  rotationOf,
  sizePatch,
  textShadowMode,
  textShadowValue,
  trackCount,
  trackingCss,
  trackingPercent,
  type Axis,
  type Border,
  type Mode,
} from './sections';
import { Glyph } from './glyphs';
import { isImage, type AssetStore } from './assets';
import { asShader } from './shader';
import { ShaderCard } from './ShaderCard';
import './design.css';

export type SectionName = 'fill' | 'type' | 'autolayout';
export type ExportFormat = 'png' | 'svg' | 'code' | 'video';

export interface DesignInspectorProps {
  editor: Editor;
  state: EditorState;
  /** The reduced form: only these sections, no header. */
  only?: SectionName[];
  /** Other nodes with pages, for "On click". */
  targets?: Array<{ id: string; title: string }>;
  canRecord?: boolean;
  onExport?: (format: ExportFormat, info: ElementInfo, scale: number) => void;
  /** Runs the auto layout operation; answers its refusal text, or null. */
  onAutoLayout?: () => string | null;
  /**
   * Applied to the page text before every recorded change (the reduced form gives the page its
   * element ids first, since the hidden frame that reads it never writes them).
   */
  prepare?: (text: string) => string;
  /** The node's asset store, when the host can list and store its pictures. */
  assets?: AssetStore;
}

type Write = (patchOf: (i: ElementInfo) => StylePatch, phase: Phase, label: string, key?: string) => void;

type Patches = Record<string, StylePatch>;

interface Ctx {
  /** Records patches as one change. */
  commit: (patches: Patches, label: string, key?: string) => void;
  /** Records a change of the page text together with patches. */
  commitHtml: (label: string, transform: (text: string) => string, patches: Patches) => void;
  infos: ElementInfo[];
  first: ElementInfo;
  write: Write;
  /** One property, the same value on every element. */
  prop: (prop: string, label: string) => (css: string | null, phase: Phase, key?: string) => void;
  tokens: DesignToken[];
  editor: Editor;
  state: EditorState;
  assets?: AssetStore | undefined;
}

export function DesignInspector(props: DesignInspectorProps) {
  const { editor, state, only } = props;
  const infos = (state.frame?.infos ?? []).filter((i) => state.selection.includes(i.id));
  if (!infos.length) return null;
  const first = infos[0]!;
  const prepare = props.prepare;
  const commit = (patches: Patches, label: string, key?: string) => {
    if (prepare) editor.commitHtml(label, prepare, { patches });
    else editor.commit(patches, label, key);
  };
  const commitHtml = (label: string, transform: (text: string) => string, patches: Patches) =>
    editor.commitHtml(label, (t) => transform(prepare ? prepare(t) : t), { patches });
  const write: Write = (patchOf, phase, label, key) => {
    const patches = Object.fromEntries(infos.map((i) => [i.id, patchOf(i)]));
    if (phase === 'preview') editor.preview(patches);
    else commit(patches, label, key);
  };
  const ctx: Ctx = {
    commit,
    commitHtml,
    infos,
    first,
    write,
    prop: (p, label) => (css, phase, key) => write(() => ({ [p]: css }), phase, label, key),
    tokens: state.tokens ?? [],
    editor,
    state,
    assets: props.assets,
  };
  const show = (s: SectionName) => !only || only.includes(s);
  const text = isText(infos);
  const segment = state.texting && state.textSel && state.textSel.id === first.id && state.textSel.end > state.textSel.start;
  const { tag, name } = headerOf(infos);
  // Sections are keyed by the selection so their view state starts afresh when it changes.
  const k = infos.map((i) => i.id).join(' ');
  return (
    <div className="dz" data-testid="design-inspector">
      {!only && (
        <header className="dz-head">
          <span className="dz-tag">{tag}</span>
          <span className="dz-name">{name}</span>
        </header>
      )}
      {!only && infos.length > 1 && (
        <div className="dz-alignbar">
          <AlignBar
            count={infos.length}
            {...(infos.some(isAbsolute) ? {} : { refusal: FLOW_ONLY })}
            onAlign={(how, distribute) => {
              const patches = alignPatches(infos, how, distribute);
              if (Object.keys(patches).length) commit(patches, ALIGN_LABELS[how] ?? 'Align');
            }}
          />
        </div>
      )}
      {!only && <LayoutSection key={'l' + k} c={ctx} />}
      {show('autolayout') && <AutoLayoutSection key={'a' + k} c={ctx} onAutoLayout={props.onAutoLayout} />}
      {!only && <AppearanceSection c={ctx} />}
      {show('fill') && <FillSection key={'f' + k} c={ctx} />}
      {!only && <BorderSection c={ctx} />}
      {!only && <OutlineSection c={ctx} />}
      {!only && <ShadowSection c={ctx} inner={false} />}
      {!only && <ShadowSection c={ctx} inner />}
      {!only && <FiltersSection c={ctx} />}
      {!only && segment && <SegmentSection c={ctx} />}
      {show('type') && (text || !!only) && <TypeSection c={ctx} />}
      {!only && (state.frame?.colours.length ?? 0) >= 2 && <ColoursSection c={ctx} />}
      {!only && <TransitionSection key={'t' + k} c={ctx} />}
      {!only && <AnimationSection key={'n' + k} c={ctx} />}
      {!only && (props.targets?.length ?? 0) > 0 && <PrototypeSection c={ctx} targets={props.targets!} />}
      {!only && <ExportSection key={'e' + k} c={ctx} canRecord={!!props.canRecord} onExport={props.onExport} />}
    </div>
  );
}

const FLOW_ONLY = "These sit in their parent's flow, so its layout places them. Reorder them in Layers, or press Shift-A to make a stack.";

const rounded = (n: number) => Math.round(n);

// ---- layout ------------------------------------------------------------------------------------

function LayoutSection({ c }: { c: Ctx }) {
  const { infos, first, write } = c;
  const abs = infos.every(isAbsolute);
  const place = (axis: 'x' | 'y') => (css: string, phase: Phase, key?: string) => write(() => ({ [axis === 'x' ? 'left' : 'top']: css }), phase, 'Move', key);
  const relX = common(infos, (i) => (i.parent ? rounded(i.rect.x - i.parent.rect.x) : rounded(i.rect.x)));
  const relY = common(infos, (i) => (i.parent ? rounded(i.rect.y - i.parent.rect.y) : rounded(i.rect.y)));
  const rot = common(infos, (i) => rotationOf(i.computed.rotate));
  const sizeField = (axis: Axis) => {
    const prop = axis === 'w' ? 'width' : 'height';
    const authored = common(infos, (i) => i.authored[prop] ?? '');
    const value = common(infos, (i) => rounded(axis === 'w' ? i.rect.w : i.rect.h));
    const mode = (common(infos, (i) => i[axis]) ?? '') as SizingMode;
    const name = axis === 'w' ? 'Width' : 'Height';
    return (
      <SizingField
        label={axis.toUpperCase()}
        value={authored === null ? null : value}
        mode={mode}
        css={authored ?? ''}
        testId={`field-${prop}`}
        onChange={(css, phase, key) => write((i) => sizePatch(i, axis, css), phase, name, key)}
        onMode={(m) => write((i) => modePatch(i, axis, m as Mode), 'commit', MODE_LABEL[m as Mode])}
      />
    );
  };
  const radii = ['border-top-left-radius', 'border-top-right-radius', 'border-bottom-right-radius', 'border-bottom-left-radius'];
  const corners = radii.map((r) => num(first.computed[r]));
  const [each, setEach] = useState(() => corners.some((v) => v !== corners[0]));
  const scale = first.computed.scale ?? 'none';
  const flipX = /^-/.test(scale.trim());
  const parts = scale.trim().split(/\s+/);
  const flipY = scale !== 'none' && num(parts[1] ?? parts[0]) < 0;
  const clip = first.computed.overflow === 'hidden' || first.computed.overflow === 'clip';
  const note = infos.length === 1 ? flowNote(first) : null;
  return (
    <Section title="Layout" testId="sec-layout">
      <Row>
        <NumericField
          label="X"
          value={relX}
          css={abs ? (first.inline.match(/(?:^|;)\s*left\s*:\s*([^;]+)/)?.[1]?.trim() ?? '') : ''}
          disabled={!abs}
          title={abs ? 'Left' : 'In the flow: set by its parent. Turn on Absolute to place it.'}
          onChange={place('x')}
        />
        <NumericField
          label="Y"
          value={relY}
          css={abs ? (first.inline.match(/(?:^|;)\s*top\s*:\s*([^;]+)/)?.[1]?.trim() ?? '') : ''}
          disabled={!abs}
          title={abs ? 'Top' : 'In the flow: set by its parent.'}
          onChange={place('y')}
        />
      </Row>
      <Row>
        {sizeField('w')}
        {sizeField('h')}
      </Row>
      <Row columns={3}>
        <NumericField label={<Glyph name="rotate" />} title="Rotation" value={rot} css="" unit="deg" suffix="°" onChange={(css, phase, key) => write(() => ({ rotate: css }), phase, 'Rotate', key)} />
        <div className="dz-pair">
          <IconToggle on={flipX} label="Flip horizontally" onPress={() => write((i) => ({ scale: flipped(i.computed.scale ?? 'none', 'x') }), 'commit', 'Flip')}>
            <Glyph name="flipX" />
          </IconToggle>
          <IconToggle on={flipY} label="Flip vertically" onPress={() => write((i) => ({ scale: flipped(i.computed.scale ?? 'none', 'y') }), 'commit', 'Flip')}>
            <Glyph name="flipY" />
          </IconToggle>
        </div>
        <span />
      </Row>
      <div className="dz-line">
        {each ? (
          <div className="dz-grow">
            <Row>
              {radii.map((r, n) => (
                <NumericField
                  key={r}
                  label={<Glyph name={`corner${n}`} />}
                  title={['Top left', 'Top right', 'Bottom right', 'Bottom left'][n]}
                  value={corners[n]!}
                  css={first.authored[r] ?? ''}
                  min={0}
                  onChange={(css, phase, key) => write(() => ({ [r]: css }), phase, 'Radius', key)}
                />
              ))}
            </Row>
          </div>
        ) : (
          <div className="dz-grow">
            <NumericField
              label={<Glyph name="radius" />}
              title="Radius"
              value={common(infos, (i) => num(i.computed['border-top-left-radius']))}
              css={first.authored['border-radius'] ?? ''}
              min={0}
              testId="field-radius"
              onChange={(css, phase, key) => write(() => ({ 'border-radius': css }), phase, 'Radius', key)}
            />
          </div>
        )}
        <IconToggle on={each} label="Each corner" onPress={() => setEach((v) => !v)}>
          <Glyph name="corners" />
        </IconToggle>
      </div>
      <div className="dz-checks">
        <CheckBox on={abs} testId="check-absolute" onChange={(on) => write((i) => absolutePatch(i, on), 'commit', on ? 'Absolute' : 'In the flow')}>
          Absolute position
        </CheckBox>
        <CheckBox on={clip} testId="check-clip" onChange={(on) => write(() => ({ overflow: on ? 'clip' : null }), 'commit', 'Clip content')}>
          Clip content
        </CheckBox>
      </div>
      {note && <p className="dz-note">{note}</p>}
    </Section>
  );
}

// ---- auto layout -------------------------------------------------------------------------------

const ALIGN_ROWS = ['top', 'middle', 'bottom'];
const ALIGN_COLS = ['left', 'centre', 'right'];

function AutoLayoutSection({ c, onAutoLayout }: { c: Ctx; onAutoLayout?: (() => string | null) | undefined }) {
  const { first, write } = c;
  const flow = flowOf(first);
  const [refusal, setRefusal] = useState<string | null>(null);
  const comp = first.computed;
  const [each, setEach] = useState(() => comp['padding-top'] !== comp['padding-bottom'] || comp['padding-left'] !== comp['padding-right']);
  if (!flow) {
    return (
      <Section title="Auto layout" testId="sec-autolayout" on={false} onAdd={onAutoLayout ? () => setRefusal(onAutoLayout()) : undefined}>
        {null}
        {refusal && <p className="dz-note">{refusal}</p>}
      </Section>
    );
  }
  const cell = alignCell(first);
  const between = comp['justify-content'] === 'space-between';
  const gapValue = num(flow === 'column' ? comp['row-gap'] : comp['column-gap']);
  const pad = (sides: string[], label: string) => (css: string, phase: Phase, key?: string) =>
    write(() => Object.fromEntries(sides.map((s) => [`padding-${s}`, css])), phase, label, key);
  return (
    <Section title="Auto layout" testId="sec-autolayout" onRemove={() => write(() => REMOVE_AUTO_LAYOUT, 'commit', 'Remove auto layout')}>
      <Segmented
        label="Direction"
        value={flow}
        options={[
          { value: 'column', label: 'Vertical', icon: <Glyph name="down" /> },
          { value: 'row', label: 'Horizontal', icon: <Glyph name="right" /> },
          { value: 'grid', label: 'Grid', icon: <Glyph name="grid" /> },
        ]}
        onChange={(v) => write((i) => flowPatch(i, v as 'row' | 'column' | 'grid'), 'commit', v === 'grid' ? 'Grid' : 'Direction')}
      />
      <div className="dz-auto">
        <div className="dz-align" role="group" aria-label="Alignment">
          {ALIGN_ROWS.map((r, ri) =>
            ALIGN_COLS.map((col, ci) => {
              const on = cell.row === ri && cell.col === ci;
              const label = `Align ${r} ${col}`;
              return (
                <button
                  key={label}
                  type="button"
                  className={'dz-align-cell' + (on ? ' dz-on' : '')}
                  aria-label={label}
                  title={label}
                  aria-pressed={on}
                  onClick={() => write((i) => alignPatch(i, ri, ci), 'commit', 'Align')}
                >
                  <span />
                </button>
              );
            }),
          )}
        </div>
        <div className="dz-auto-fields">
          {flow === 'grid' && (
            <NumericField
              label="Cols"
              title="Columns"
              value={trackCount(comp['grid-template-columns'])}
              css=""
              unit=""
              min={1}
              max={24}
              onChange={(css, phase, key) => write(() => ({ 'grid-template-columns': gridColumns(Math.round(num(css)) || 1) }), phase, 'Columns', key)}
            />
          )}
          <NumericField
            label={<Glyph name="gap" />}
            title="Gap"
            value={between ? null : gapValue}
            css={between ? 'auto' : ''}
            shownOverride={between ? 'auto' : undefined}
            min={0}
            testId="field-gap"
            onChange={(css, phase, key) => write((): StylePatch => (between ? { gap: css, 'justify-content': 'flex-start' } : { gap: css }), phase, 'Gap', key)}
          />
        </div>
      </div>
      {flow !== 'grid' && (
        <div className="dz-checks">
          <CheckBox on={between} onChange={(on) => write(() => ({ 'justify-content': on ? 'space-between' : 'flex-start' }), 'commit', 'Distribute')}>
            Space between (auto gap)
          </CheckBox>
          <CheckBox on={comp['flex-wrap'] === 'wrap'} onChange={(on) => write(() => ({ 'flex-wrap': on ? 'wrap' : null }), 'commit', 'Wrap')}>
            Wrap
          </CheckBox>
        </div>
      )}
      <div className="dz-line">
        <div className="dz-grow">
          {each ? (
            <Row>
              {SIDES.map((s) => (
                <NumericField
                  key={s}
                  label={<Glyph name={`pad-${s}`} />}
                  title={`${s[0]!.toUpperCase()}${s.slice(1)} padding`}
                  value={common(c.infos, (i) => num(i.computed[`padding-${s}`]))}
                  css={first.authored[`padding-${s}`] ?? ''}
                  min={0}
                  testId={`field-padding-${s}`}
                  onChange={pad([s], 'Padding')}
                />
              ))}
            </Row>
          ) : (
            <Row>
              <NumericField label={<Glyph name="pad-x" />} title="Horizontal padding" value={common(c.infos, (i) => num(i.computed['padding-left']))} css={first.authored['padding-left'] ?? ''} min={0} testId="field-pad-x" onChange={pad(['left', 'right'], 'Padding')} />
              <NumericField label={<Glyph name="pad-y" />} title="Vertical padding" value={common(c.infos, (i) => num(i.computed['padding-top']))} css={first.authored['padding-top'] ?? ''} min={0} testId="field-pad-y" onChange={pad(['top', 'bottom'], 'Padding')} />
            </Row>
          )}
        </div>
        <IconToggle on={each} label="Each side" onPress={() => setEach((v) => !v)}>
          <Glyph name="sides" />
        </IconToggle>
      </div>
    </Section>
  );
}

// ---- appearance --------------------------------------------------------------------------------

const BLENDS = ['normal', 'darken', 'multiply', 'color-burn', 'lighten', 'screen', 'plus-lighter', 'color-dodge', 'overlay', 'soft-light', 'hard-light', 'difference', 'exclusion', 'hue', 'saturation', 'color', 'luminosity'];
const blendLabel = (b: string) => b.charAt(0).toUpperCase() + b.slice(1).replace(/-/g, ' ');

function AppearanceSection({ c }: { c: Ctx }) {
  const { infos, first, write } = c;
  const computed = common(infos, (i) => i.computed.opacity ?? '1');
  const authored = first.authored.opacity;
  // The written value, not the computed one: an animation running on the element moves the latter.
  const value = computed === null ? null : authored && /^[\d.]+$/.test(authored) ? Math.round(Number(authored) * 100) : 100;
  const blend = common(infos, (i) => i.computed['mix-blend-mode'] ?? 'normal') ?? '';
  return (
    <Section title="Appearance" testId="sec-appearance">
      <Row>
        <NumericField
          label={<Glyph name="opacity" />}
          title="Opacity"
          value={value}
          css=""
          unit="%"
          suffix="%"
          min={0}
          max={100}
          testId="field-opacity"
          onChange={(css, phase, key) => {
            const n = num(css);
            write(() => ({ opacity: n >= 100 ? null : (Math.max(0, n) / 100).toFixed(2) }), phase, 'Opacity', key);
          }}
        />
        <Select label="Blend" value={blend} options={BLENDS.map((b) => ({ value: b, label: blendLabel(b) }))} onChange={(v) => write(() => ({ 'mix-blend-mode': v === 'normal' ? null : v }), 'commit', 'Blend')} />
      </Row>
    </Section>
  );
}

// ---- fill --------------------------------------------------------------------------------------

const FILL_KINDS = [
  { value: 'solid', label: 'Solid' },
  { value: 'linear', label: 'Linear gradient' },
  { value: 'radial', label: 'Radial gradient' },
  { value: 'conic', label: 'Conic gradient' },
  { value: 'image', label: 'Image' },
];

const kindOf = (l: FillLayer) => (l.type === 'gradient' ? (l.shape ?? 'linear') : l.type);

function readFills(i: ElementInfo): FillLayer[] {
  const bgColour = (i.authored['background-color'] ?? '').includes('var(') ? i.authored['background-color']! : (i.computed['background-color'] ?? '');
  const layers = readLayers(i.computed['background-image'] ?? 'none', bgColour, (name) => i.authored[name]);
  const authoredImage = i.authored['background-image'];
  return authoredImage ? replaceImageUrls(layers, authoredImage) : layers;
}

function firstColour(l: FillLayer): string {
  if (l.type === 'solid') return l.color;
  if (l.type === 'gradient') return l.stops[0]?.color ?? '#cccccc';
  return '#cccccc';
}

function retype(l: FillLayer, kind: string): FillLayer {
  const hidden = l.hidden ? { hidden: true } : {};
  if (kind === 'solid') return { type: 'solid', color: firstColour(l), ...hidden };
  if (kind === 'image') return { type: 'image', url: EMPTY_IMAGE, size: 'cover', ...hidden };
  const shape = kind === 'linear' ? undefined : (kind as 'radial' | 'conic');
  const stops: Stop[] = l.type === 'gradient' ? l.stops : [{ color: firstColour(l), at: 0 }, { color: 'rgb(0 0 0 / 0)', at: 100 }];
  const angle = kind === 'conic' ? 0 : kind === 'linear' ? 180 : l.type === 'gradient' ? l.angle : 180;
  const g: FillLayer = { type: 'gradient', angle, stops, ...hidden };
  if (shape) Object.assign(g, { shape, at: (l.type === 'gradient' && l.at) || '50% 50%' });
  return g;
}

function FillSection({ c }: { c: Ctx }) {
  const { first, write, infos } = c;
  const layers = readFills(first);
  const shader = infos.length === 1 ? asShader(first.shader) : null;
  const put = (next: FillLayer[], phase: Phase, label: string, key?: string) => write(() => writeLayers(next), phase, label, key);
  const add = () => put(layers.length ? [{ type: 'solid', color: 'rgb(255 255 255 / 0.5)' }, ...layers] : [{ type: 'solid', color: '#ffffff' }], 'commit', 'Add fill');
  return (
    <Section title="Fill" testId="sec-fill" on={layers.length > 0 || !!shader} several onAdd={add}>
      {shader && <ShaderCard editor={c.editor} info={first} shader={shader} />}
      {layers.map((l, n) => {
        const set = (next: FillLayer, phase: Phase, label: string, key?: string) => put(layers.map((x, j) => (j === n ? next : x)), phase, label, key);
        const remove = () => put(layers.filter((_, j) => j !== n), 'commit', 'Remove fill');
        return (
          <div key={n} className={'dz-fill' + (l.hidden ? ' dz-hidden' : '')}>
            <div className="dz-line">
              <div className="dz-grow">
                <Select label="Fill type" value={kindOf(l)} options={FILL_KINDS} onChange={(v) => set(retype(l, v), 'commit', 'Fill type')} />
              </div>
              <IconToggle on={!!l.hidden} label={l.hidden ? 'Show fill' : 'Hide fill'} onPress={() => set({ ...l, hidden: !l.hidden } as FillLayer, 'commit', l.hidden ? 'Show fill' : 'Hide fill')}>
                <Glyph name={l.hidden ? 'eyeOff' : 'eye'} />
              </IconToggle>
              <button type="button" className="tz-icon-btn" aria-label="Remove" title="Remove" onClick={remove}>
                −
              </button>
            </div>
            {l.type === 'solid' && (
              <ColourRow css={l.color} resolved={l.color} tokens={c.tokens} testId="fill-colour" onRemove={remove} onChange={(css, phase) => set({ ...l, color: css }, phase, 'Fill')} />
            )}
            {l.type === 'gradient' && <GradientFill layer={l} tokens={c.tokens} set={set} />}
            {l.type === 'image' && <ImageFill layer={l} set={set} assets={c.assets} onRemove={remove} />}
          </div>
        );
      })}
    </Section>
  );
}

type GradientLayer = Extract<FillLayer, { type: 'gradient' }>;

function GradientFill({ layer, tokens, set }: { layer: GradientLayer; tokens: DesignToken[]; set: (l: FillLayer, phase: Phase, label: string, key?: string) => void }) {
  const [sel, setSel] = useState(0);
  const bar = useRef<HTMLDivElement>(null);
  const drag = useRef<{ index: number; stops: Stop[]; moved: boolean } | null>(null);
  const stops = layer.stops;
  const chosen = Math.min(sel, stops.length - 1);
  const stop = stops[chosen]!;
  const atOf = (clientX: number) => {
    const r = bar.current!.getBoundingClientRect();
    return Math.min(100, Math.max(0, Math.round(((clientX - r.left) / Math.max(1, r.width)) * 100)));
  };
  const sorted = (list: Stop[]) => list.map((s, i) => ({ s, i })).sort((a, b) => a.s.at - b.s.at || a.i - b.i);
  const onBarDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    if ((e.target as HTMLElement).closest('.dz-stop')) return;
    const at = atOf(e.clientX);
    const next = sorted([...stops, { color: colourAt(stops, at), at }]);
    setSel(next.findIndex((x) => x.i === stops.length));
    set({ ...layer, stops: next.map((x) => x.s) }, 'commit', 'Gradient');
  };
  const onStopDown = (e: ReactPointerEvent<HTMLButtonElement>, index: number) => {
    e.stopPropagation();
    e.currentTarget.setPointerCapture(e.pointerId);
    setSel(index);
    drag.current = { index, stops, moved: false };
  };
  const moved = (clientX: number) => {
    const d = drag.current!;
    const list = d.stops.map((s, i) => (i === d.index ? { ...s, at: atOf(clientX) } : s));
    const order = sorted(list);
    return { next: order.map((x) => x.s), index: order.findIndex((x) => x.i === d.index) };
  };
  const onStopMove = (e: ReactPointerEvent<HTMLButtonElement>) => {
    if (!drag.current) return;
    drag.current.moved = true;
    set({ ...layer, stops: moved(e.clientX).next }, 'preview', 'Gradient');
  };
  const onStopUp = (e: ReactPointerEvent<HTMLButtonElement>) => {
    if (!drag.current) return;
    const { next, index } = moved(e.clientX);
    const was = drag.current.moved;
    drag.current = null;
    setSel(index);
    if (was) set({ ...layer, stops: next }, 'commit', 'Gradient');
  };
  const preview = `linear-gradient(to right, ${stops.map((s) => `${s.color} ${s.at}%`).join(', ')})`;
  const opacity = layerOpacity(layer) ?? 100;
  const pos = parsePosition(layer.at ?? '50% 50%');
  const posField = (axis: 'x' | 'y') => (
    <NumericField
      label={axis.toUpperCase()}
      value={pos[axis]}
      css=""
      unit="%"
      suffix="%"
      onChange={(css, phase, key) => {
        const p = { ...pos, [axis]: num(css) };
        set({ ...layer, at: `${p.x}% ${p.y}%` }, phase, 'Gradient', key);
      }}
    />
  );
  const angle = <NumericField label={<Glyph name="rotate" />} title="Angle" value={layer.angle} css="" unit="deg" suffix="°" onChange={(css, phase, key) => set({ ...layer, angle: num(css) }, phase, 'Gradient', key)} />;
  const opacityField = (
    <NumericField label={<Glyph name="opacity" />} title="Fill opacity" value={opacity} css="" unit="%" suffix="%" min={0} max={100} testId="fill-opacity" onChange={(css, phase, key) => set(setLayerOpacity(layer, num(css)), phase, 'Fill opacity', key)} />
  );
  return (
    <div className="dz-gradient">
      <div className="dz-bar" data-testid="gradient-bar" ref={bar} onPointerDown={onBarDown}>
        <div className="dz-bar-fill" style={{ background: preview }} />
        {stops.map((s, i) => (
          <button
            key={i}
            type="button"
            className={'dz-stop' + (i === chosen ? ' dz-on' : '')}
            style={{ left: `${s.at}%` }}
            aria-label={`Stop at ${s.at}%`}
            title={`Stop at ${s.at}%`}
            onPointerDown={(e) => onStopDown(e, i)}
            onPointerMove={onStopMove}
            onPointerUp={onStopUp}
            onPointerCancel={onStopUp}
          >
            <span style={{ background: s.color }} />
          </button>
        ))}
      </div>
      <div className="dz-line">
        <div className="dz-grow">
          <ColourRow
            css={stop.color}
            resolved={stop.color}
            tokens={tokens}
            testId="stop-colour"
            onRemove={stops.length > 2 ? () => { setSel(0); set({ ...layer, stops: stops.filter((_, i) => i !== chosen) }, 'commit', 'Gradient'); } : undefined}
            onChange={(css, phase) => set({ ...layer, stops: stops.map((x, i) => (i === chosen ? { ...x, color: css } : x)) }, phase, 'Gradient')}
          />
        </div>
        <NumericField
          label="At"
          value={stop.at}
          css=""
          unit="%"
          suffix="%"
          min={0}
          max={100}
          width={76}
          onChange={(css, phase, key) => set({ ...layer, stops: stops.map((x, i) => (i === chosen ? { ...x, at: Math.round(num(css)) } : x)) }, phase, 'Gradient', key)}
        />
      </div>
      <Row>
        {!layer.shape && angle}
        {!layer.shape && opacityField}
        {layer.shape === 'radial' && posField('x')}
        {layer.shape === 'radial' && posField('y')}
        {layer.shape === 'conic' && angle}
        {layer.shape === 'conic' && opacityField}
      </Row>
      {layer.shape === 'radial' && opacityField}
      {layer.shape === 'conic' && (
        <Row>
          {posField('x')}
          {posField('y')}
        </Row>
      )}
    </div>
  );
}

type ImageLayer = Extract<FillLayer, { type: 'image' }>;

function ImageFill({ layer, set, assets, onRemove }: { layer: ImageLayer; set: (l: FillLayer, phase: Phase, label: string) => void; assets?: AssetStore | undefined; onRemove: () => void }) {
  const [draft, setDraft] = useState<string | null>(null);
  const [stored, setStored] = useState<string[] | null>(null);
  const [status, setStatus] = useState<string | null>(null);
  const chooser = useRef<HTMLInputElement>(null);
  const empty = layer.url === EMPTY_IMAGE || !layer.url;
  const shown = empty ? '' : layer.url;
  const choose = (url: string) => set({ ...layer, url }, 'commit', 'Image');
  useEffect(() => {
    let live = true;
    assets
      ?.list()
      .then((list) => live && setStored(list))
      .catch(() => live && setStored([]));
    return () => {
      live = false;
    };
  }, [assets]);
  const store = async (file: File | undefined) => {
    if (!file || !assets) return;
    if (!isImage(file)) return setStatus('That is not an image.');
    setStatus('Saving…');
    try {
      const path = await assets.upload(file);
      setStatus(null);
      setStored((list) => (list && !list.includes(path) ? [...list, path] : list));
      choose(path);
    } catch (e) {
      setStatus(e instanceof Error && e.message ? e.message : 'Could not save the image.');
    }
  };
  const thumb = empty ? undefined : { backgroundImage: `url("${(assets ? assets.resolve(layer.url) : layer.url).replace(/"/g, '%22')}")` };
  return (
    <div
      className="dz-image"
      data-testid="image-fill"
      onDragOver={(e) => assets && e.preventDefault()}
      onDrop={(e) => {
        if (!assets) return;
        e.preventDefault();
        void store(e.dataTransfer.files[0]);
      }}
      onPaste={(e) => {
        const file = e.clipboardData.files[0];
        if (assets && file) {
          e.preventDefault();
          void store(file);
        }
      }}
    >
      <div className="dz-line">
        <button type="button" className="dz-thumb" title={empty ? 'Add' : 'Choose an image'} aria-label={empty ? 'Add' : 'Choose an image'} style={thumb} disabled={!assets} onClick={() => chooser.current?.click()}>
          {empty ? '+' : null}
        </button>
        <input
          className="dz-text"
          placeholder={assets ? 'Paste an image or a web address' : 'Web address'}
          aria-label="Image address"
          spellCheck={false}
          value={draft ?? shown}
          onChange={(e) => setDraft(e.target.value)}
          onKeyDown={(e) => {
            e.stopPropagation();
            if (e.key === 'Enter' && draft !== null) {
              const url = draft.trim();
              setDraft(null);
              if (url && url !== shown) choose(url);
            } else if (e.key === 'Escape') setDraft(null);
          }}
          onKeyUp={(e) => e.stopPropagation()}
          onBlur={() => setDraft(null)}
        />
        <button type="button" className="tz-icon-btn" aria-label="Remove" title="Remove" onClick={onRemove}>
          −
        </button>
      </div>
      <Segmented
        label="Image fit"
        value={layer.size ?? 'auto'}
        options={[
          { value: 'cover', label: 'Fill' },
          { value: 'contain', label: 'Fit' },
          { value: 'auto', label: 'Original' },
        ]}
        onChange={(v) => set({ ...layer, size: v }, 'commit', 'Image fit')}
      />
      {assets && (
        <div className="dz-assets">
          {(stored ?? []).map((path) => (
            <button key={path} type="button" className={'dz-asset' + (path === layer.url ? ' dz-on' : '')} title={path.replace(/^assets\//, '')} onClick={() => choose(path)}>
              <span style={{ backgroundImage: `url("${assets.resolve(path).replace(/"/g, '%22')}")` }} />
            </button>
          ))}
          <button type="button" className="dz-asset dz-upload" onClick={() => chooser.current?.click()}>
            Upload
          </button>
          <input
            ref={chooser}
            type="file"
            accept="image/*"
            hidden
            data-testid="image-file"
            onChange={(e) => {
              void store(e.target.files?.[0]);
              e.target.value = '';
            }}
          />
        </div>
      )}
      {status && <p className="dz-note">{status}</p>}
    </div>
  );
}

// ---- border and outline ------------------------------------------------------------------------

function BorderSection({ c }: { c: Ctx }) {
  const { first, write } = c;
  const b = readBorder(first);
  const put = (next: Border, phase: Phase, key?: string) => write(() => borderPatch(next), phase, 'Border', key);
  return (
    <Section title="Border" testId="sec-border" on={b.on} onAdd={() => write(() => borderPatch(NEW_BORDER), 'commit', 'Border')} onRemove={() => write(() => REMOVE_BORDER, 'commit', 'Remove border')}>
      <ColourRow css={b.color} resolved={b.color} tokens={c.tokens} onChange={(css, phase) => put({ ...b, color: css }, phase)} />
      <Row columns={3}>
        <NumericField label={<Glyph name="stroke" />} title="Width" value={b.width} css="" min={0} onChange={(css, phase, key) => put({ ...b, width: num(css) }, phase, key)} />
        <Select
          label="Sides"
          value={b.side}
          options={[
            { value: 'all', label: 'All' },
            { value: 'top', label: 'Top' },
            { value: 'right', label: 'Right' },
            { value: 'bottom', label: 'Bottom' },
            { value: 'left', label: 'Left' },
          ]}
          onChange={(v) => put({ ...b, side: v as Border['side'] }, 'commit')}
        />
        <Select
          label="Style"
          value={b.style}
          options={[
            { value: 'solid', label: 'Solid' },
            { value: 'dashed', label: 'Dashed' },
            { value: 'dotted', label: 'Dotted' },
          ]}
          onChange={(v) => put({ ...b, style: v as Border['style'] }, 'commit')}
        />
      </Row>
    </Section>
  );
}

function OutlineSection({ c }: { c: Ctx }) {
  const { first, write } = c;
  const o = readOutline(first);
  const put = (next: typeof o, phase: Phase, key?: string) => write(() => outlinePatch(next), phase, 'Outline', key);
  return (
    <Section
      title="Outline"
      testId="sec-outline"
      on={o.on}
      onAdd={() => write(() => outlinePatch({ on: true, width: 1, offset: 0, color: 'rgb(0 0 0 / 0.2)' }), 'commit', 'Outline')}
      onRemove={() => write(() => ({ outline: null, 'outline-offset': null }), 'commit', 'Remove outline')}
    >
      <ColourRow css={o.color} resolved={o.color} tokens={c.tokens} onChange={(css, phase) => put({ ...o, color: css }, phase)} />
      <Row>
        <NumericField label={<Glyph name="stroke" />} title="Width" value={o.width} css="" min={0} onChange={(css, phase, key) => put({ ...o, width: num(css) }, phase, key)} />
        <NumericField label={<Glyph name="offset" />} title="Offset" value={o.offset} css="" onChange={(css, phase, key) => put({ ...o, offset: num(css) }, phase, key)} />
      </Row>
    </Section>
  );
}

// ---- shadows -----------------------------------------------------------------------------------

function ShadowSection({ c, inner }: { c: Ctx; inner: boolean }) {
  const { infos, first, write } = c;
  const textMode = !inner && textShadowMode(infos);
  const title = inner ? 'Inner shadow' : textMode ? 'Text shadow' : 'Shadow';
  const box = parseShadows(first.computed['box-shadow'] ?? '');
  const outer = box.filter((s) => !s.inset);
  const inset = box.filter((s) => s.inset);
  const list = textMode ? parseShadows(first.computed['text-shadow'] ?? '') : inner ? inset : outer;
  const put = (next: Shadow[], phase: Phase, label: string, key?: string) =>
    write(
      (): StylePatch => (textMode ? { 'text-shadow': textShadowValue(next) } : { 'box-shadow': inner ? boxShadowValue(outer, next) : boxShadowValue(next, inset) }),
      phase,
      label,
      key,
    );
  const fresh: Shadow = inner ? NEW_INNER : { ...NEW_SHADOW };
  const noun = title.toLowerCase();
  return (
    <Section
      title={title}
      testId={inner ? 'sec-inner-shadow' : 'sec-shadow'}
      on={list.length > 0}
      several
      onAdd={() => put([...list, fresh], 'commit', `Add ${noun}`)}
    >
      {list.map((s, n) => {
        const set = (patch: Partial<Shadow>, phase: Phase, key?: string) => put(list.map((x, j) => (j === n ? { ...x, ...patch } : x)), phase, title, key);
        const field = (k: 'x' | 'y' | 'blur' | 'spread', label: ReactNode, tip: string, min?: number) => (
          <NumericField label={label} title={tip} value={s[k]} css="" min={min} onChange={(css, phase, key) => set({ [k]: num(css) }, phase, key)} />
        );
        return (
          <div key={n} className="dz-shadow">
            <div className="dz-line">
              <div className="dz-grow">
                <ColourRow css={s.color} resolved={s.color} tokens={c.tokens} onChange={(css, phase) => set({ color: css }, phase)} />
              </div>
              <button type="button" className="tz-icon-btn" aria-label={`Remove ${noun}`} title={`Remove ${noun}`} onClick={() => put(list.filter((_, j) => j !== n), 'commit', title)}>
                −
              </button>
            </div>
            <Row columns={textMode ? 3 : 4}>
              {field('x', 'X', 'X')}
              {field('y', 'Y', 'Y')}
              {field('blur', <Glyph name="blur" />, 'Blur', 0)}
              {!textMode && field('spread', <Glyph name="spread" />, 'Spread')}
            </Row>
          </div>
        );
      })}
    </Section>
  );
}

// ---- filters -----------------------------------------------------------------------------------

function FiltersSection({ c }: { c: Ctx }) {
  const { first, write } = c;
  const list = [...parseFilters(first.computed.filter ?? '', false), ...parseFilters(first.computed['backdrop-filter'] ?? '', true)];
  const put = (next: Filter[], label: string, phase: Phase = 'commit', key?: string) => {
    const layer = next.filter((f) => !f.backdrop);
    const back = next.filter((f) => f.backdrop);
    write(() => ({ filter: layer.length ? formatFilters(layer) : null, 'backdrop-filter': back.length ? formatFilters(back) : null }), phase, label, key);
  };
  const options = [
    ...FILTERS.map((f) => ({ value: `layer:${f.fn}`, label: f.label, group: 'Layer' })),
    ...FILTERS.map((f) => ({ value: `backdrop:${f.fn}`, label: `Backdrop ${f.label.toLowerCase()}`, group: 'Backdrop' })),
  ];
  return (
    <Section title="Filters" testId="sec-filters" on={list.length > 0} several onAdd={() => put([...list, { fn: 'blur', amount: 4, backdrop: false }], 'Add filter')}>
      {list.map((f, n) => {
        const def = FILTERS.find((d) => d.fn === f.fn)!;
        return (
          <div key={n} className="dz-line">
            <div className="dz-grow">
              <Select
                label="Filter"
                value={`${f.backdrop ? 'backdrop' : 'layer'}:${f.fn}`}
                options={options}
                onChange={(v) => {
                  const [kind, fn] = v.split(':') as [string, FilterFn];
                  const d = FILTERS.find((x) => x.fn === fn)!;
                  put(list.map((x, j) => (j === n ? { fn, amount: d.amount, backdrop: kind === 'backdrop' } : x)), 'Filter');
                }}
              />
            </div>
            <NumericField label="" value={f.amount} css="" unit="" min={0} suffix={def.unit} width={84} onChange={(css, phase, key) => put(list.map((x, j) => (j === n ? { ...x, amount: num(css) } : x)), 'Filter', phase, key)} />
            <button type="button" className="tz-icon-btn" aria-label="Remove filter" title="Remove filter" onClick={() => put(list.filter((_, j) => j !== n), 'Remove filter')}>
              −
            </button>
          </div>
        );
      })}
    </Section>
  );
}

// ---- type --------------------------------------------------------------------------------------

/** The option of a family that is not in the catalogue (the one the design uses now). */
const CURRENT = '@current';

function fontOptions(current: string | null) {
  const known = findFont(current);
  const opts: Array<{ value: string; label: string; group?: string }> = [];
  if (!known) opts.push({ value: CURRENT, label: current ?? 'System', group: 'In this design' });
  for (const cat of ['sans', 'serif', 'mono', 'display'] as const) {
    for (const f of FONTS.filter((x) => x.category === cat)) opts.push({ value: f.id, label: f.family, group: CATEGORY_NAMES[cat] });
  }
  return opts;
}

function TypeSection({ c }: { c: Ctx }) {
  const { infos, first, write } = c;
  const comp = first.computed;
  const familyName = currentFamily(comp['font-family'] ?? '');
  const font = findFont(familyName);
  const size = num(comp['font-size']) || 16;
  const weight = num(comp['font-weight']) || 400;
  const pick = (id: string) => {
    const f = fontById(id);
    if (!f) return;
    const patches = Object.fromEntries(infos.map((i) => [i.id, { 'font-family': familyValue(f) }]));
    c.commitHtml('Font', (t) => withFontLink(t, f), patches);
  };
  const weights = weightsOf(font);
  const align = comp['text-align'] === 'start' ? 'left' : (comp['text-align'] ?? 'left');
  const caseValue = comp['text-transform'] === 'uppercase' ? 'upper' : comp['text-transform'] === 'lowercase' ? 'lower' : comp['text-transform'] === 'capitalize' ? 'title' : 'none';
  const verdict = contrastVerdict(comp.color ?? 'rgb(0, 0, 0)', first.bg || 'rgb(255, 255, 255)', size, weight);
  return (
    <Section title="Type" testId="sec-type">
      <Select label="Font family" testId="font-family" value={common(infos, (i) => currentFamily(i.computed['font-family'] ?? '')?.toLowerCase() ?? '') === null ? '' : font ? font.id : CURRENT} options={fontOptions(familyName ?? 'System sans')} onChange={pick} />
      <Row>
        <Select
          label="Weight"
          value={String(common(infos, (i) => String(num(i.computed['font-weight']) || 400)) ?? '')}
          options={(weights.includes(weight) ? weights : [...weights, weight].sort((a, b) => a - b)).map((w) => ({ value: String(w), label: WEIGHT_NAMES[w] ?? String(w) }))}
          onChange={(v) => write(() => ({ 'font-weight': v }), 'commit', 'Weight')}
        />
        <NumericField
          label={<Glyph name="size" />}
          title="Font size"
          value={common(infos, (i) => num(i.computed['font-size']) || 16)}
          css={first.authored['font-size'] ?? ''}
          min={1}
          testId="field-font-size"
          onChange={(css, phase, key) => write(() => ({ 'font-size': css }), phase, 'Font size', key)}
        />
      </Row>
      <Row>
        <NumericField
          label={<Glyph name="lineHeight" />}
          title="Line height"
          value={common(infos, (i) => lineHeightPx(i.computed['line-height'], num(i.computed['font-size']) || 16))}
          css={first.authored['line-height'] ?? ''}
          min={0}
          testId="field-line-height"
          onChange={(css, phase, key) => write(() => ({ 'line-height': css }), phase, 'Line height', key)}
        />
        <NumericField
          label={<Glyph name="tracking" />}
          title="Letter spacing"
          value={common(infos, (i) => trackingPercent(i.computed['letter-spacing'], num(i.computed['font-size']) || 16))}
          css=""
          unit="%"
          suffix="%"
          step={0.5}
          testId="field-letter-spacing"
          onChange={(css, phase, key) => write(() => ({ 'letter-spacing': trackingCss(num(css)) }), phase, 'Letter spacing', key)}
        />
      </Row>
      <Row>
        <Segmented
          label="Align text"
          value={align}
          options={[
            { value: 'left', label: 'Left', icon: <Glyph name="alignLeft" /> },
            { value: 'center', label: 'Centre', icon: <Glyph name="alignCentre" /> },
            { value: 'right', label: 'Right', icon: <Glyph name="alignRight" /> },
            { value: 'justify', label: 'Justify', icon: <Glyph name="alignJustify" /> },
          ]}
          onChange={(v) => write(() => ({ 'text-align': v }), 'commit', 'Align text')}
        />
        <Select
          label="Case"
          value={caseValue}
          options={[
            { value: 'none', label: 'As typed' },
            { value: 'upper', label: 'Upper case' },
            { value: 'lower', label: 'Lower case' },
            { value: 'title', label: 'Title case' },
          ]}
          onChange={(v) => write(() => ({ 'text-transform': v === 'upper' ? 'uppercase' : v === 'lower' ? 'lowercase' : v === 'title' ? 'capitalize' : null }), 'commit', 'Case')}
        />
      </Row>
      <ColourRow css={first.authored.color ?? comp.color ?? ''} resolved={comp.color ?? ''} tokens={c.tokens} testId="text-colour" onChange={(css, phase) => write(() => ({ color: css }), phase, 'Text colour')} />
      {verdict && (
        <div className="dz-contrast" data-testid="contrast" title={verdict.title}>
          <span className="dz-contrast-chip" style={{ color: comp.color, background: first.bg }}>
            Aa
          </span>
          <span className="dz-contrast-ratio">{verdict.shown}</span>
          {verdict.large && <span className="dz-contrast-large">Large text</span>}
          <span className={'dz-badge' + (verdict.aa ? ' dz-pass' : ' dz-fail')}>{verdict.aa ? 'AA pass' : 'AA fail'}</span>
          <span className={'dz-badge' + (verdict.aaa ? ' dz-pass' : ' dz-fail')}>{verdict.aaa ? 'AAA pass' : 'AAA fail'}</span>
        </div>
      )}
    </Section>
  );
}

// ---- selected text -----------------------------------------------------------------------------

const SEG_PROPS = ['font-family', 'font-weight', 'font-size', 'letter-spacing', 'color', 'font-style', 'text-decoration-line'];

function SegmentSection({ c }: { c: Ctx }) {
  const { editor, first, state } = c;
  const sel = state.textSel!;
  const comp = first.computed;
  const runs = parseRuns(sel.html, readClasses(state.html ?? ''));
  const q = query(runs, sel.start, sel.end, SEG_PROPS);
  // A run without its own value shows the element's.
  const value = (p: string): string | null => {
    const v = q.style[p];
    return v === MIXED ? null : (v ?? comp[p] ?? null);
  };
  const familyName = currentFamily(value('font-family') ?? '');
  const font = findFont(familyName);
  const size = value('font-size');
  const ownSize = num(size ?? comp['font-size']) || 16;
  const style = (s: Record<string, string | null>, label: string, phase: Phase = 'commit', transform?: (t: string) => string) => editor.styleText({ style: s }, label, phase, transform);
  const mark = (key: FormatKey) => {
    const f = formatSpec(key, runsOf(editor.read(state.node ?? '') ?? '', sel.id) ?? runs, sel.start, sel.end, comp);
    if (f) editor.styleText(f.spec, f.label, 'commit');
  };
  const on = (test: (r: TextRun) => boolean) => everyRun(runs, sel.start, sel.end, test);
  const line = (r: TextRun, what: string) => (r.style['text-decoration-line'] ?? comp['text-decoration-line'] ?? '').includes(what);
  const weightOf = (w: string | undefined) => (w === 'bold' ? 700 : num(w));
  const link = q.link === MIXED ? null : q.link;
  const [draft, setDraft] = useState<string | null>(null);
  /** Enter or Escape ended the edit; the blur that follows commits nothing more. */
  const ended = useRef(false);
  const linkField = useRef<HTMLInputElement>(null);
  const asked = useRef(state.linkAsk);
  useEffect(() => {
    if (state.linkAsk === asked.current) return;
    asked.current = state.linkAsk;
    linkField.current?.focus();
    linkField.current?.select();
  }, [state.linkAsk]);
  const shownLink = q.link === MIXED ? '' : (link ?? '');
  const leave = (commit: boolean) => {
    const v = (draft ?? shownLink).trim();
    setDraft(null);
    if (commit && v !== shownLink) editor.styleText({ link: v || null }, v ? 'Link' : 'Remove link', 'commit');
  };
  const colour = value('color');
  const tracking = value('letter-spacing');
  return (
    <Section title="Selected text" testId="sec-segment">
      <Select
        label="Font"
        testId="seg-font-family"
        value={q.style['font-family'] === MIXED ? '' : font?.id ?? CURRENT}
        options={fontOptions(familyName ?? 'System sans')}
        onChange={(id) => {
          const f = fontById(id);
          if (f) style({ 'font-family': familyValue(f) }, 'Font', 'commit', (t) => withFontLink(t, f));
        }}
      />
      <Row>
        <Select
          label="Weight"
          testId="seg-weight"
          value={value('font-weight') === null ? '' : String(weightOf(value('font-weight')!) || 400)}
          options={weightsOf(font).map((w) => ({ value: String(w), label: WEIGHT_NAMES[w] ?? String(w) }))}
          onChange={(v) => style({ 'font-weight': v }, 'Weight')}
        />
        <NumericField label={<Glyph name="size" />} title="Font size" value={size === null ? null : num(size)} css="" min={1} testId="seg-font-size" onChange={(css, phase) => style({ 'font-size': css }, 'Font size', phase)} />
      </Row>
      <NumericField
        label={<Glyph name="tracking" />}
        title="Letter spacing"
        value={tracking === null ? null : trackingPercent(tracking, ownSize)}
        css=""
        unit="%"
        suffix="%"
        step={0.5}
        testId="seg-tracking"
        onChange={(css, phase) => style({ 'letter-spacing': trackingCss(num(css)) }, 'Letter spacing', phase)}
      />
      <div className="dz-marks">
        <IconToggle on={on((r) => weightOf(r.style['font-weight'] ?? comp['font-weight']) >= 600)} label="Bold (⌘B)" testId="seg-bold" onPress={() => mark('b')}>
          <b>B</b>
        </IconToggle>
        <IconToggle on={on((r) => (r.style['font-style'] ?? comp['font-style']) === 'italic')} label="Italic (⌘I)" testId="seg-italic" onPress={() => mark('i')}>
          <i>I</i>
        </IconToggle>
        <IconToggle on={on((r) => line(r, 'underline'))} label="Underline (⌘U)" testId="seg-underline" onPress={() => mark('u')}>
          <u>U</u>
        </IconToggle>
        <IconToggle on={on((r) => line(r, 'line-through'))} label="Strikethrough (⇧⌘X)" testId="seg-strike" onPress={() => mark('x')}>
          <s>S</s>
        </IconToggle>
        <IconToggle on={q.code === true} label="Inline code (⌘E)" testId="seg-code" onPress={() => mark('e')}>
          <code>{'<>'}</code>
        </IconToggle>
      </div>
      <div className="dz-line">
        <div className="dz-grow">
          <ColourRow css={colour ?? ''} resolved={colour ?? comp.color ?? ''} tokens={c.tokens} testId="seg-colour" onChange={(css, phase) => style({ color: css }, 'Text colour', phase)} />
        </div>
        {colour === null && <span className="dz-note">Mixed</span>}
      </div>
      <input
        ref={linkField}
        className="dz-text"
        data-testid="seg-link"
        placeholder={q.link === MIXED ? 'Mixed' : 'https:// or #frame'}
        aria-label="Link"
        spellCheck={false}
        value={draft ?? shownLink}
        onChange={(e) => setDraft(e.target.value)}
        onBlur={() => {
          if (ended.current) ended.current = false;
          else leave(true);
        }}
        onKeyDown={(e) => {
          e.stopPropagation();
          if (e.key === 'Enter' || e.key === 'Escape') {
            e.preventDefault();
            ended.current = true;
            leave(e.key === 'Enter');
            editor.focusText();
          }
        }}
        onKeyUp={(e) => e.stopPropagation()}
      />
    </Section>
  );
}

// ---- selection colours -------------------------------------------------------------------------

function ColoursSection({ c }: { c: Ctx }) {
  const colours = c.state.frame?.colours ?? [];
  return (
    <Section title="Selection colours" testId="sec-colours">
      {colours.map((g) => (
        <ColourRow
          key={g.value}
          css={g.value}
          resolved={g.value}
          tokens={c.tokens}
          uses={g.uses.length}
          onChange={(css, phase) => {
            const patches = colourUsesPatch(g.uses, css);
            if (phase === 'preview') c.editor.preview(patches);
            else c.commit(patches, 'Replace colour');
          }}
        />
      ))}
    </Section>
  );
}

// ---- motion ------------------------------------------------------------------------------------

const easingOptions = [...EASINGS.map((e) => ({ value: e.value, label: e.label }))];

function TransitionSection({ c }: { c: Ctx }) {
  const { first, write } = c;
  const comp = first.computed;
  const time = msOf(comp['transition-duration'] ?? '0s');
  const on = time > 0;
  const easing = easingOf(comp['transition-timing-function'] ?? '');
  const delay = msOf(comp['transition-delay'] ?? '0s');
  const put = (t: number, e: typeof easing, d: number, phase: Phase = 'commit', key?: string) => write(() => ({ transition: transitionValue(t, e, d) }), phase, 'Transition', key);
  return (
    <Section
      title="Transition"
      testId="sec-transition"
      on={on}
      onAdd={() => put(180, easingByValue('hover'), 0)}
      onRemove={() => write(() => ({ transition: null }), 'commit', 'Remove transition')}
    >
      <Select
        label="Easing"
        value={easing?.value ?? ''}
        options={easingOptions}
        onChange={(v) => {
          const e = easingByValue(v)!;
          put(e.ms, e, delay);
        }}
      />
      <Row>
        <NumericField label="Time" value={time} css="" unit="ms" suffix="ms" min={0} step={10} onChange={(css, phase, key) => put(num(css), easing, delay, phase, key)} />
        <NumericField label="Delay" value={delay} css="" unit="ms" suffix="ms" min={0} step={10} onChange={(css, phase, key) => put(time, easing, num(css), phase, key)} />
      </Row>
    </Section>
  );
}

function AnimationSection({ c }: { c: Ctx }) {
  const { infos, first, editor } = c;
  const comp = first.computed;
  const name = (comp['animation-name'] ?? 'none').split(',')[0]!.trim();
  const on = name !== '' && name !== 'none';
  const time = msOf(comp['animation-duration'] ?? '0s') || 700;
  const easing = easingOf(comp['animation-timing-function'] ?? '') ?? REVEAL;
  const delay = msOf(comp['animation-delay'] ?? '0s');
  const forever = (comp['animation-iteration-count'] ?? '').startsWith('infinite');
  const commit = (n: string, t: number, e: typeof easing, d: number, f: boolean, label = 'Animation') => {
    const preset = ANIMATIONS.find((a) => a.name === n);
    const patches = Object.fromEntries(infos.map((i) => [i.id, { animation: animationValue(n, t, e, d, f) }]));
    c.commitHtml(label, (text) => (preset ? setKeyframes(text, preset.name, preset.body) : text), patches);
  };
  const play = () => {
    const value = animationValue(name, time, easing, delay, forever);
    editor.preview(Object.fromEntries(infos.map((i) => [i.id, { animation: 'none' }])));
    requestAnimationFrame(() => editor.preview(Object.fromEntries(infos.map((i) => [i.id, { animation: value }]))));
  };
  return (
    <Section
      title="Animation"
      testId="sec-animation"
      on={on}
      onAdd={() => commit('tz-rise', 700, REVEAL, 0, false)}
      onRemove={() => c.commitHtml('Remove animation', (t) => t, Object.fromEntries(infos.map((i) => [i.id, { animation: null }])))}
      actions={
        on ? (
          <button type="button" className="tz-icon-btn" aria-label="Play" title="Play" onClick={play}>
            <Glyph name="play" />
          </button>
        ) : null
      }
    >
      <Row>
        <Select label="Preset" value={ANIMATIONS.some((a) => a.name === name) ? name : ''} options={ANIMATIONS.map((a) => ({ value: a.name, label: a.label }))} onChange={(v) => commit(v, time, easing, delay, forever)} />
        <Select
          label="Easing"
          value={easing.value}
          options={easingOptions}
          onChange={(v) => {
            const e = easingByValue(v)!;
            commit(name, e.ms, e, delay, forever);
          }}
        />
      </Row>
      <Row>
        <NumericField label="Time" value={time} css="" unit="ms" suffix="ms" min={0} step={10} onChange={(css, phase) => phase === 'commit' && commit(name, num(css), easing, delay, forever)} />
        <NumericField label="Delay" value={delay} css="" unit="ms" suffix="ms" min={0} step={10} onChange={(css, phase) => phase === 'commit' && commit(name, time, easing, num(css), forever)} />
      </Row>
      <CheckBox on={forever} onChange={(f) => commit(name, time, easing, delay, f)}>
        Repeat forever
      </CheckBox>
    </Section>
  );
}

// ---- on click ----------------------------------------------------------------------------------

function PrototypeSection({ c, targets }: { c: Ctx; targets: Array<{ id: string; title: string }> }) {
  const { infos, first, editor, state } = c;
  const current = linkTargetOf(state.html ?? '', first.id);
  const ids = infos.map((i) => i.id);
  const set = (v: string | null) => editor.setAttr(ids, 'data-link-to', v, v ? 'Link to a frame' : 'Remove link');
  const options = [{ value: '', label: 'Nothing' }, ...targets.map((t) => ({ value: t.id, label: t.title }))];
  if (current && !targets.some((t) => t.id === current)) options.push({ value: current, label: `${current} (missing)` });
  return (
    <Section title="On click" testId="sec-prototype" on={!!current} onAdd={() => set(targets[0]!.id)} onRemove={() => set(null)}>
      <Select label="Go to" testId="prototype-target" value={current ?? '__none'} options={options.map((o) => (o.value === '' ? { ...o, value: '__none' } : o))} onChange={(v) => set(v === '__none' ? null : v)} />
    </Section>
  );
}

/** The data-link-to value of an element in the page text. */
export function linkTargetOf(html: string, id: string): string | null {
  const re = new RegExp(`<[a-z][^>]*\\bdata-tz="${id.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}"[^>]*>`, 'i');
  const tag = re.exec(html)?.[0];
  if (!tag) return null;
  const m = /\bdata-link-to\s*=\s*"([^"]*)"/i.exec(tag);
  return m ? m[1]! : null;
}

// ---- export ------------------------------------------------------------------------------------

function ExportSection({ c, canRecord, onExport }: { c: Ctx; canRecord: boolean; onExport?: DesignInspectorProps['onExport'] }) {
  const [format, setFormat] = useState<ExportFormat>('png');
  const [scale, setScale] = useState(2);
  const label = format === 'png' ? 'Copy PNG' : format === 'svg' ? 'Copy SVG' : format === 'code' ? 'Copy code' : 'Record video';
  const formats = [
    { value: 'png', label: 'PNG' },
    { value: 'svg', label: 'SVG' },
    { value: 'code', label: 'Code' },
  ];
  if (canRecord) formats.push({ value: 'video', label: 'Video of the node' });
  return (
    <Section title="Export" testId="sec-export">
      <Row>
        <Select label="Format" value={format} options={formats} onChange={(v) => setFormat(v as ExportFormat)} />
        {format === 'png' ? (
          <Select
            label="Scale"
            value={String(scale)}
            options={[
              { value: '1', label: '1x' },
              { value: '2', label: '2x' },
              { value: '3', label: '3x' },
            ]}
            onChange={(v) => setScale(Number(v))}
          />
        ) : (
          <span />
        )}
      </Row>
      <button type="button" className="dz-button" data-testid="export-element" disabled={!onExport} onClick={() => onExport?.(format, c.first, scale)}>
        {label}
      </button>
    </Section>
  );
}


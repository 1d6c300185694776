// A page for the browser tests only (served by the test, never part of the build): the inspector
// controls in a panel, each reporting its changes into `window.controlsTest.log`. The numeric
// fields echo their values back after a delay, as a slow caller would.

import '../../src/ui/tokens.css';
import { useState } from 'react';
import { createRoot } from 'react-dom/client';
import { CheckBox, IconToggle, Row, Section, Segmented, Select } from '../../src/ui/controls/Controls';
import { ColourRow } from '../../src/ui/controls/Colour';
import { NumericField, SizingField } from '../../src/ui/controls/NumericField';

type Entry = { field: string; css: string; phase: string; key?: string };
declare global {
  interface Window {
    controlsTest: { log: Entry[]; keys: string[] };
  }
}
window.controlsTest = { log: [], keys: [] };
document.addEventListener('keydown', (e) => window.controlsTest.keys.push((e.ctrlKey ? 'Ctrl+' : '') + e.key));

const TOKENS = [
  { name: '--ink', value: '#161616' },
  { name: '--brand', value: '#ff5a1f' },
  { name: '--sky', value: 'rgb(59 130 246 / 0.8)' },
  { name: '--gap', value: '12px' },
];

function Panel() {
  const [width, setWidth] = useState({ value: 10 as number | null, css: '10px' });
  const [radius, setRadius] = useState({ value: 4, css: '4px' });
  const [fill, setFill] = useState('rgb(255 90 31 / 0.5)');
  const [ink, setInk] = useState('var(--ink)');
  const [align, setAlign] = useState('left');
  const [font, setFont] = useState('inter');
  const [on, setOn] = useState(true);
  const [shadow, setShadow] = useState(false);
  const [bold, setBold] = useState(false);
  const log = (field: string) => (css: string, phase: string, key?: string) => {
    window.controlsTest.log.push(key ? { field, css, phase, key } : { field, css, phase });
  };
  return (
    <div style={{ width: 280, margin: 24, background: 'var(--c-sheet)', boxShadow: 'var(--sh-float)', borderRadius: 14, paddingBottom: 8 }}>
      <Section title="Layout" testId="sec-layout">
        <Row>
          <NumericField
            label="W"
            value={width.value}
            css={width.css}
            max={20}
            testId="width"
            onChange={(css, phase, key) => {
              log('width')(css, phase, key);
              // A slow caller: the value comes back 300 ms later.
              setTimeout(() => setWidth({ value: Number.parseFloat(css), css }), 300);
            }}
          />
          <NumericField label="R" value={radius.value} css={radius.css} min={0} testId="radius" onChange={(css, phase, key) => {
            log('radius')(css, phase, key);
            const n = Number.parseFloat(css);
            if (Number.isFinite(n)) setRadius({ value: n, css });
          }} />
        </Row>
        <Row>
          <NumericField label="X" value={null} css="" testId="mixed" onChange={log('mixed')} />
          <SizingField label="H" value={120} mode="fill" css="100%" testId="sizing" onChange={log('sizing')} onMode={(m) => log('sizing-mode')(m, 'commit')} />
        </Row>
        <Select
          label="Font"
          value={font}
          testId="font"
          options={[
            { value: 'inter', label: 'Inter', group: 'Sans' },
            { value: 'geist', label: 'Geist', group: 'Sans' },
            { value: 'fraunces', label: 'Fraunces', group: 'Serif' },
          ]}
          onChange={(v) => {
            setFont(v);
            log('font')(v, 'commit');
          }}
        />
        <Segmented
          label="Align"
          value={align}
          options={[
            { value: 'left', label: 'Left' },
            { value: 'center', label: 'Centre' },
            { value: 'right', label: 'Right' },
          ]}
          onChange={(v) => {
            setAlign(v);
            log('align')(v, 'commit');
          }}
        />
        <Row>
          <CheckBox on={on} testId="clip" onChange={setOn}>
            Clip content
          </CheckBox>
          <IconToggle on={bold} label="Bold" testId="bold" onPress={() => setBold((b) => !b)}>
            B
          </IconToggle>
        </Row>
      </Section>
      <Section title="Fill" testId="sec-fill" onAdd={() => {}} several>
        <ColourRow
          css={fill}
          resolved={fill}
          tokens={TOKENS}
          testId="fill"
          onRemove={() => {}}
          onChange={(css, phase) => {
            log('fill')(css, phase);
            setFill(css);
          }}
        />
        <ColourRow css={ink} resolved="#161616" tokens={TOKENS} testId="ink" uses={3} onChange={(css, phase) => {
          log('ink')(css, phase);
          setInk(css);
        }} />
      </Section>
      <Section title="Shadow" testId="sec-shadow" on={shadow} onAdd={() => setShadow(true)} onRemove={() => setShadow(false)}>
        <NumericField label="Blur" value={8} css="8px" onChange={log('blur')} />
      </Section>
    </div>
  );
}

createRoot(document.getElementById('root')!).render(<Panel />);

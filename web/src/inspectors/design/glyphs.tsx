// Small line drawings for the design inspector's field labels and toggles (12 by 12, current colour).

const PATHS: Record<string, string> = {
  rotate: 'M9.5 3.5A4 4 0 1 0 10 6M10 1.5v2.5H7.5',
  flipX: 'M6 1v10M4.5 3 1.5 9h3zM7.5 3l3 6h-3z',
  flipY: 'M1 6h10M3 4.5 9 1.5v3zM3 7.5l6 3v-3z',
  radius: 'M2 10V6a4 4 0 0 1 4-4h4',
  corners: 'M1.5 4.5v-3h3M7.5 1.5h3v3M10.5 7.5v3h-3M4.5 10.5h-3v-3',
  corner0: 'M2 10V6a4 4 0 0 1 4-4h4',
  corner1: 'M2 2h4a4 4 0 0 1 4 4v4',
  corner2: 'M10 2v4a4 4 0 0 1-4 4H2',
  corner3: 'M10 10H6a4 4 0 0 1-4-4V2',
  down: 'M6 1.5v9M3 7.5l3 3 3-3',
  right: 'M1.5 6h9M7.5 3l3 3-3 3',
  grid: 'M1.5 1.5h3.5v3.5H1.5zM7 1.5h3.5v3.5H7zM1.5 7h3.5v3.5H1.5zM7 7h3.5v3.5H7z',
  gap: 'M1.5 1.5v9M10.5 1.5v9M4.5 6h3',
  'pad-x': 'M1.5 1.5v9M10.5 1.5v9M4 4h4v4H4z',
  'pad-y': 'M1.5 1.5h9M1.5 10.5h9M4 4h4v4H4z',
  'pad-top': 'M1.5 1.5h9M4 4h4v6H4z',
  'pad-right': 'M10.5 1.5v9M2 4h6v4H2z',
  'pad-bottom': 'M1.5 10.5h9M4 2h4v6H4z',
  'pad-left': 'M1.5 1.5v9M4 4h6v4H4z',
  sides: 'M1.5 1.5h9v9h-9zM4 1.5v-0M1.5 6h2M8.5 6h2M6 1.5v2M6 8.5v2',
  opacity: 'M6 1.5a4.5 4.5 0 1 0 0 9zM6 1.5a4.5 4.5 0 0 1 0 9',
  eye: 'M1 6s2-3.5 5-3.5S11 6 11 6 9 9.5 6 9.5 1 6 1 6zM6 7.5a1.5 1.5 0 1 0 0-3 1.5 1.5 0 0 0 0 3z',
  eyeOff: 'M1 6s2-3.5 5-3.5S11 6 11 6 9 9.5 6 9.5 1 6 1 6zM2 10 10 2',
  stroke: 'M1.5 3h9M1.5 6.5h9M1.5 10h9',
  offset: 'M3 3h6v6H3zM1 1h10v10H1z',
  blur: 'M6 1.5c2 2.5 3.5 4.2 3.5 5.7a3.5 3.5 0 0 1-7 0C2.5 5.7 4 4 6 1.5z',
  spread: 'M4 4h4v4H4zM1.5 1.5h9v9h-9z',
  size: 'M1.5 3V2h6v1M4.5 2v8M3 10h3M7.5 6.5v-1h3v1M9 5.5V10',
  lineHeight: 'M1.5 1.5h9M1.5 10.5h9M4 8.5 6 3.5l2 5M4.8 7h2.4',
  tracking: 'M1.5 3v6M10.5 3v6M3.8 8.5 6 3.5l2.2 5M4.6 7h2.8',
  alignLeft: 'M1.5 2.5h9M1.5 5h6M1.5 7.5h9M1.5 10h6',
  alignCentre: 'M1.5 2.5h9M3 5h6M1.5 7.5h9M3 10h6',
  alignRight: 'M1.5 2.5h9M4.5 5h6M1.5 7.5h9M4.5 10h6',
  alignJustify: 'M1.5 2.5h9M1.5 5h9M1.5 7.5h9M1.5 10h9',
  play: 'M3.5 2v8l6-4z',
};

export function Glyph({ name }: { name: string }) {
  return (
    <svg className="dz-glyph" width="12" height="12" viewBox="0 0 12 12" aria-hidden fill="none" stroke="currentColor" strokeWidth="1.1" strokeLinecap="round" strokeLinejoin="round">
      <path d={PATHS[name] ?? ''} />
    </svg>
  );
}

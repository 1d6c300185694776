// The drawings of the pixel icons, in the painter's operations. Live pixels (drawn in the fire
// colour when an icon is hot) mark each icon's accent.

import { Grid, renderGrid, type PixelPaths } from '../lib/pixels';

type Drawing = { w: number; h: number; draw: (g: Grid) => void };

const d = (w: number, h: number, draw: (g: Grid) => void): Drawing => ({ w, h, draw });

const kindPage = d(14, 14, (g) => {
  g.frame(2, 0, 10, 14);
  g.rect(4, 3, 6, 1, 1, true);
  g.rect(4, 6, 6, 1, 0.5).rect(4, 8, 6, 1, 0.5).rect(4, 10, 4, 1, 0.5);
});

const kindMoodboard = d(14, 14, (g) => {
  g.rect(0, 0, 6, 6).rect(8, 0, 6, 6, 0.5).rect(0, 8, 6, 6, 0.5);
  g.rect(8, 8, 6, 6, 1, true);
});

const DRAWINGS: Record<string, Drawing> = {
  // sketches
  scratchpad: d(20, 22, (g) => {
    g.frame(1, 2, 18, 20);
    g.rect(5, 0, 10, 4);
    g.clear(7, 1, 6, 2);
    g.rect(4, 8, 12, 1, 0.5).rect(4, 11, 12, 1, 0.5).rect(4, 14, 8, 1, 0.5);
    g.stroke([[11, 18], [16, 13]], true);
  }),

  // starter sketches
  'starter-landing': d(40, 26, (g) => {
    g.frame(0, 0, 40, 26);
    g.rect(3, 3, 6, 2).rect(26, 3, 11, 2, 0.5);
    g.rect(6, 8, 28, 3).rect(10, 12, 20, 1, 0.5);
    g.rect(15, 15, 10, 3, 1, true);
    g.rect(3, 21, 10, 3, 0.38).rect(15, 21, 10, 3, 0.38).rect(27, 21, 10, 3, 0.38);
  }),
  'starter-app': d(40, 26, (g) => {
    g.frame(0, 0, 40, 26);
    g.rect(1, 1, 9, 24, 0.25);
    g.rect(3, 4, 5, 1).rect(3, 7, 5, 1, 0.5).rect(3, 10, 5, 1, 0.5);
    g.rect(13, 4, 16, 2).rect(13, 9, 24, 4, 0.38).rect(13, 15, 24, 4, 0.38);
    g.rect(31, 3, 6, 3, 1, true);
  }),
  'starter-dashboard': d(40, 26, (g) => {
    g.frame(0, 0, 40, 26);
    g.rect(3, 3, 10, 6, 0.38).rect(15, 3, 10, 6, 0.38).rect(27, 3, 10, 6, 0.38);
    g.rect(4, 6, 6, 2).rect(16, 6, 4, 2).rect(28, 6, 7, 2, 1, true);
    g.frame(3, 11, 34, 12);
    g.path([[5, 20], [10, 16], [15, 18], [21, 13], [27, 16], [34, 13]], 1, true);
  }),
  'starter-poster': d(40, 26, (g) => {
    g.frame(8, 0, 24, 26);
    g.sphere(20, 9, 5, true);
    g.rect(11, 17, 18, 2).rect(11, 21, 12, 1, 0.5);
  }),

  // node kinds
  'kind-wireframe': d(14, 14, (g) => {
    g.frame(0, 0, 14, 14);
    g.line(0, 0, 13, 13, 0.5).line(13, 0, 0, 13, 0.5);
    g.rect(4, 4, 6, 6, 0).frame(4, 4, 6, 6, 1);
    g.rect(5, 5, 4, 4, 0.5, true);
  }),
  'kind-frame': d(14, 14, (g) => {
    g.rect(0, 0, 4, 1).rect(0, 0, 1, 4);
    g.rect(10, 0, 4, 1).rect(13, 0, 1, 4);
    g.rect(0, 13, 4, 1).rect(0, 10, 1, 4);
    g.rect(10, 13, 4, 1).rect(13, 10, 1, 4);
    g.rect(4, 4, 6, 6, 0.5);
  }),
  'kind-page': kindPage,
  'kind-flow': kindPage,
  'kind-section': d(14, 14, (g) => {
    g.rect(0, 0, 14, 3, 0.5);
    g.frame(0, 4, 14, 6);
    g.rect(2, 6, 6, 2, 1, true);
    g.rect(0, 11, 14, 3, 0.5);
  }),
  'kind-component': d(14, 14, (g) => {
    g.poly([[7, 0], [14, 7], [7, 14], [0, 7]]);
    g.poly([[7, 3], [11, 7], [7, 11], [3, 7]], 0);
    g.poly([[7, 5], [9, 7], [7, 9], [5, 7]], 1, true);
  }),
  'kind-screen': d(14, 14, (g) => {
    g.frame(0, 1, 14, 10);
    g.rect(1, 2, 12, 8, 0.25);
    g.rect(2, 3, 5, 2, 1, true);
    g.rect(5, 12, 4, 1).rect(3, 13, 8, 1);
  }),
  'kind-video': d(14, 14, (g) => {
    g.frame(0, 2, 14, 10);
    g.ramp(1, 3, 12, 8, 0.12, 0.38);
    g.poly([[5, 4], [5, 10], [10, 7]], 1, true);
  }),
  'kind-image': d(14, 14, (g) => {
    g.frame(0, 1, 14, 12);
    g.disc(10, 4.5, 1.6, 1, true);
    g.poly([[1, 12], [5, 6], [9, 12]]);
    g.poly([[6, 12], [9, 8], [13, 12]], 0.5);
  }),
  'kind-moodboard': kindMoodboard,
  'kind-palette': kindMoodboard,
  'kind-scene': d(14, 14, (g) => {
    g.sphere(7, 7, 6.5);
    g.ring(7, 7, 6.5, 1);
    g.at(4, 4, 1, true).at(5, 4, 1, true).at(4, 5, 1, true);
  }),
  'kind-type': d(14, 14, (g) => {
    g.rect(1, 1, 12, 2);
    g.rect(6, 3, 2, 10);
    g.rect(4, 12, 6, 1, 1, true);
  }),
  'kind-note': d(14, 14, (g) => {
    g.poly([[0, 0], [14, 0], [14, 9], [9, 14], [0, 14]], 0.25);
    g.frame(0, 0, 14, 14);
    g.clear(10, 10, 4, 4);
    g.line(9, 13, 13, 9);
    g.rect(3, 3, 8, 1).rect(3, 6, 8, 1, 0.5).rect(3, 9, 4, 1, 1, true);
  }),
  'kind-terminal': d(14, 14, (g) => {
    g.frame(0, 1, 14, 12);
    g.rect(1, 2, 12, 2, 0.5);
    g.path([[3, 6], [5, 8], [3, 10]]);
    g.rect(7, 10, 4, 1, 1, true);
  }),

  // pictures
  'art-thread': d(24, 24, (g) => {
    g.frame(1, 2, 16, 10);
    g.rect(4, 5, 10, 1, 0.5).rect(4, 8, 6, 1, 0.5);
    g.poly([[4, 12], [4, 16], [8, 12]]);
    g.frame(7, 13, 16, 9);
    g.rect(10, 16, 10, 1, 1, true).rect(10, 19, 6, 1, 0.5);
  }),
  'art-canvas': d(24, 24, (g) => {
    g.fill(() => true, (c, r) => ((c + r) % 4 === 0 ? 0.25 : 0));
    g.rect(2, 3, 9, 7, 0).frame(2, 3, 9, 7);
    g.rect(13, 11, 9, 10, 0).frame(13, 11, 9, 10);
    g.rect(3, 14, 7, 6, 0).frame(3, 14, 7, 6, 1);
    g.path([[11, 6], [17, 6], [17, 11]], 1, true);
  }),
  'art-agents': d(24, 24, (g) => {
    g.sphere(7, 8, 4);
    g.sphere(17, 8, 4, true);
    g.poly([[1, 22], [2, 15], [12, 15], [13, 22]], 0.5);
    g.poly([[11, 22], [12, 15], [22, 15], [23, 22]]);
  }),
  'art-archive': d(24, 24, (g) => {
    g.rect(1, 3, 22, 5);
    g.frame(3, 8, 18, 14);
    g.rect(4, 9, 16, 12, 0.25);
    g.rect(9, 11, 6, 2, 1, true);
  }),
  'art-search': d(24, 24, (g) => {
    g.ring(10, 10, 8, 2);
    g.disc(10, 10, 5.9, 0.25);
    g.at(7, 7, 1, true).at(8, 6, 1, true).at(6, 8, 1, true);
    g.stroke([[15, 15], [21, 21]], false, 3);
  }),

  // agent roles
  'role-architect': d(10, 10, (g) => {
    g.poly([[5, 0], [10, 5], [0, 5]]);
    g.rect(1, 6, 8, 4, 0.5);
    g.rect(4, 7, 2, 3, 1, true);
  }),
  'role-designer': d(10, 10, (g) => {
    g.disc(5, 5, 5, 0.38);
    g.disc(3, 3.5, 1.2, 1, true).disc(7, 3.5, 1.2).disc(3.5, 7, 1.2);
  }),
  'role-builder': d(10, 10, (g) => {
    g.rect(0, 0, 10, 2).rect(0, 4, 10, 2).rect(0, 8, 10, 2);
    g.clear(4, 0, 1, 2).clear(2, 4, 1, 2).clear(7, 4, 1, 2).clear(5, 8, 1, 2);
  }),
  'role-fixer': d(10, 10, (g) => {
    g.stroke([[1, 9], [6, 4]], false, 2);
    g.disc(7.5, 2.5, 2.5);
    g.disc(8.5, 1.5, 1, 0);
    g.at(7, 2, 1, true);
  }),
  'role-scout': d(10, 10, (g) => {
    g.ring(4, 4, 4, 1.5);
    g.line(7, 7, 9, 9).line(8, 7, 9, 8);
    g.at(3, 3, 1, true);
  }),
  'role-writer': d(10, 10, (g) => {
    g.line(1, 8, 8, 1).line(2, 8, 9, 1).line(1, 9, 8, 2);
    g.at(0, 9, 1, true).at(1, 9, 1, true);
  }),
  'role-critic': d(10, 10, (g) => {
    g.poly([[0, 5], [5, 1], [10, 5], [5, 9]], 0.5);
    g.disc(5, 5, 2);
    g.at(5, 5, 1, true);
  }),
  'role-resolver': d(10, 10, (g) => {
    g.path([[1, 1], [1, 5], [5, 5], [5, 9]]);
    g.path([[9, 1], [9, 5], [5, 5]]);
    g.rect(4, 4, 3, 3, 1, true);
  }),

  // interface
  'ui-gear': d(16, 16, (g) => {
    g.disc(8, 8, 5.5);
    for (const [x, y] of [[7, 0], [7, 13], [0, 7], [13, 7]] as const) g.rect(x, y, 2, 3);
    for (const [x, y] of [[2, 2], [12, 2], [2, 12], [12, 12]] as const) g.rect(x, y, 2, 2);
    g.disc(8, 8, 2.5, 0);
    g.ring(8, 8, 2.5, 1).at(7, 7, 0);
    g.at(5, 5, 1, true);
  }),
  'ui-invite': d(16, 16, (g) => {
    g.disc(6, 5, 3);
    g.poly([[0, 15], [1, 10], [11, 10], [12, 15]]);
    g.rect(13, 3, 1, 5, 1, true).rect(11, 5, 5, 1, 1, true);
  }),
  'ui-compose': d(16, 16, (g) => {
    g.frame(0, 2, 13, 14);
    g.clear(8, 2, 5, 5);
    g.line(6, 9, 14, 1).line(7, 9, 15, 1).line(6, 10, 14, 2);
    g.at(5, 10, 1, true).at(6, 10, 1, true).at(5, 9, 1, true);
  }),
  'ui-archive': d(16, 16, (g) => {
    g.rect(0, 2, 16, 4);
    g.frame(1, 6, 14, 9);
    g.rect(6, 8, 4, 2, 1, true);
  }),
  'ui-folder': d(16, 16, (g) => {
    g.rect(0, 2, 6, 2);
    g.frame(0, 4, 16, 10);
    g.rect(1, 5, 14, 8, 0.38);
    g.rect(1, 5, 14, 1, 1, true);
  }),
  'ui-swatches': d(16, 16, (g) => {
    g.frame(0, 0, 7, 16).rect(1, 1, 5, 14, 0.5);
    g.poly([[7, 3], [11, 1], [15, 11], [7, 15]], 0.75);
    g.disc(3.5, 12, 1.4, 1, true);
  }),
  'ui-sidebar': d(16, 16, (g) => {
    g.frame(0, 1, 16, 14);
    g.rect(5, 1, 1, 14);
    g.rect(1, 2, 4, 12, 0.38);
    g.rect(2, 4, 2, 1, 1, true).rect(2, 6, 2, 1, 0.5);
  }),
  'ui-plug': d(16, 16, (g) => {
    g.rect(4, 0, 2, 4).rect(10, 0, 2, 4);
    g.rect(2, 4, 12, 5);
    g.poly([[3, 9], [13, 9], [10, 12], [6, 12]]);
    g.rect(7, 12, 2, 4, 1, true);
  }),
  'ui-prompt': d(16, 16, (g) => {
    g.frame(0, 1, 16, 14);
    g.path([[3, 5], [6, 8], [3, 11]]);
    g.rect(8, 11, 5, 1, 1, true);
  }),
  'ui-fit': d(16, 16, (g) => {
    g.rect(0, 0, 5, 1).rect(0, 0, 1, 5).rect(11, 0, 5, 1).rect(15, 0, 1, 5);
    g.rect(0, 15, 5, 1).rect(0, 11, 1, 5).rect(11, 15, 5, 1).rect(15, 11, 1, 5);
    g.rect(5, 5, 6, 6, 0.5);
    g.rect(6, 6, 4, 4, 1, true);
  }),
  'ui-play': d(16, 16, (g) => {
    g.poly([[3, 1], [3, 15], [14, 8]]);
    g.poly([[5, 5], [5, 11], [10, 8]], 1, true);
  }),

  // interface, small
  'side-nodes': d(14, 14, (g) => {
    g.frame(0, 0, 6, 6).frame(8, 0, 6, 6).frame(0, 8, 6, 6);
    g.rect(8, 8, 6, 6, 1, true);
  }),
  'side-layers': d(14, 14, (g) => {
    g.poly([[7, 0], [14, 4], [7, 8], [0, 4]], 1, true);
    g.path([[0, 7], [7, 11], [13, 7]]);
    g.path([[0, 10], [7, 14], [13, 10]]);
  }),
  'side-library': d(14, 14, (g) => {
    g.rect(0, 1, 3, 13).rect(4, 1, 3, 13, 0.5);
    g.poly([[8, 2], [11, 1], [14, 13], [11, 14]], 1, true);
  }),
  'ui-search': d(14, 14, (g) => {
    g.ring(5.5, 5.5, 5, 1.4);
    g.line(9, 9, 13, 13).line(10, 9, 13, 12);
  }),
  'ui-home': d(14, 14, (g) => {
    g.poly([[7, 0], [14, 7], [0, 7]]);
    g.frame(2, 7, 10, 7);
    g.rect(6, 9, 2, 5, 1, true);
  }),
  'ui-plus': d(12, 12, (g) => {
    g.rect(5, 1, 2, 10).rect(1, 5, 10, 2);
  }),

  // canvas tools
  'tool-select': d(16, 16, (g) => {
    g.poly([[3, 1], [3, 13], [6, 10], [9, 15], [11, 14], [8, 9.5], [12, 9.5]]);
  }),
  'tool-hand': d(16, 16, (g) => {
    g.rect(3, 4, 2, 7).rect(5, 1, 2, 9).rect(8, 1, 2, 9).rect(11, 3, 2, 8);
    g.poly([[3, 9], [13, 9], [12, 15], [5, 15], [1, 9]]);
    g.at(6, 12, 1, true).at(9, 12, 1, true);
  }),
  'tool-frame': d(16, 16, (g) => {
    g.rect(3, 0, 1, 16).rect(12, 0, 1, 16).rect(0, 3, 16, 1).rect(0, 12, 16, 1);
    g.rect(5, 5, 6, 6, 0.38, true);
  }),
  'tool-text': d(16, 16, (g) => {
    g.rect(2, 1, 12, 2).rect(2, 1, 1, 4).rect(13, 1, 1, 4);
    g.rect(7, 3, 2, 11);
    g.rect(5, 14, 6, 1, 1, true);
  }),
  'tool-rect': d(16, 16, (g) => {
    g.frame(1, 2, 14, 12, 1, 2);
    g.rect(3, 4, 10, 8, 0.25, true);
  }),
  'tool-ellipse': d(16, 16, (g) => {
    g.ring(8, 8, 7, 2);
    g.disc(8, 8, 5, 0.25, true);
  }),
  'tool-line': d(16, 16, (g) => {
    g.stroke([[2, 13], [13, 2]], false, 2);
    g.rect(1, 13, 2, 2, 1, true).rect(13, 1, 2, 2, 1, true);
  }),
  'tool-arrow': d(16, 16, (g) => {
    g.stroke([[2, 13], [12, 3]], false, 2);
    g.poly([[6, 2], [14, 2], [14, 10]], 1, true);
  }),
  'tool-image': d(16, 16, (g) => {
    g.frame(0, 1, 16, 14);
    g.disc(11, 5, 2, 1, true);
    g.poly([[1, 14], [6, 7], [11, 14]]);
    g.poly([[8, 14], [11, 10], [15, 14]], 0.5);
  }),
  'tool-pen': d(16, 16, (g) => {
    g.poly([[8, 0], [13, 8], [10, 14], [6, 14], [3, 8]]);
    g.rect(5, 14, 6, 2);
    g.rect(7.5, 5, 1, 5, 0);
    g.disc(8, 9, 1, 1, true);
  }),
  'tool-draw': d(16, 16, (g) => {
    g.stroke([[1, 12], [4, 8], [7, 11], [10, 6], [14, 3]], true, 2);
  }),
  'tool-comment': d(16, 16, (g) => {
    g.disc(8, 7, 6.5);
    g.poly([[2, 15], [4, 10], [8, 12]]);
    g.rect(5, 6, 6, 2, 0, true);
    g.rect(5, 6, 6, 2, 1, true);
  }),
  'tool-link': d(16, 16, (g) => {
    g.frame(1, 5, 7, 6, 1, 2);
    g.frame(8, 5, 7, 6, 1, 2);
    g.rect(5, 7, 6, 2, 1, true);
  }),

  // composer
  'cc-attach': d(14, 14, (g) => {
    g.path([[9, 3], [9, 10], [7, 12], [5, 10], [5, 2], [7, 0], [11, 0], [12, 2], [12, 10]]);
    g.line(7, 4, 7, 9, 1, true);
  }),
  'cc-pen': d(14, 14, (g) => {
    g.line(2, 11, 11, 2).line(3, 11, 12, 2).line(2, 12, 11, 3);
    g.rect(1, 12, 2, 2, 1, true);
  }),
  'cc-mic': d(14, 14, (g) => {
    g.rect(5, 0, 4, 8);
    g.path([[2, 6], [2, 8], [4, 10], [10, 10], [12, 8], [12, 6]]);
    g.rect(6, 10, 2, 3).rect(4, 13, 6, 1);
    g.rect(6, 2, 2, 2, 1, true);
  }),
  'cc-send': d(14, 14, (g) => {
    g.poly([[7, 0], [14, 7], [9, 7], [9, 14], [5, 14], [5, 7], [0, 7]]);
    g.rect(6, 8, 2, 5, 1, true);
  }),
  'cc-sketches': d(14, 14, (g) => {
    g.frame(0, 2, 10, 12);
    g.frame(4, 0, 10, 10);
    g.rect(5, 1, 8, 8, 0.25);
    g.line(6, 7, 11, 2, 1, true);
  }),
  'cc-straight': d(14, 14, (g) => {
    g.rect(0, 6, 11, 2);
    g.poly([[9, 3], [14, 7], [9, 11]], 1, true);
  }),
  'cc-stop': d(10, 10, (g) => {
    g.rect(1, 1, 8, 8);
    g.rect(3, 3, 4, 4, 1, true);
  }),
  'cc-close': d(10, 10, (g) => {
    g.line(1, 1, 8, 8).line(2, 1, 8, 7).line(1, 2, 7, 8);
    g.line(8, 1, 1, 8).line(7, 1, 1, 7).line(8, 2, 2, 8);
  }),
  'cc-check': d(12, 12, (g) => {
    g.stroke([[1, 6], [4, 9], [10, 2]], true, 2);
  }),
  'cc-web': d(12, 12, (g) => {
    g.ring(6, 6, 5.5, 1);
    g.rect(0.5, 5.5, 11, 1).rect(5.5, 0.5, 1, 11, 1, true);
    g.ring(6, 6, 3, 0.9, 0.5);
  }),
  'cc-frame': d(12, 12, (g) => {
    g.rect(2, 0, 1, 12).rect(9, 0, 1, 12).rect(0, 2, 12, 1).rect(0, 9, 12, 1);
    g.rect(4, 4, 4, 4, 1, true);
  }),
  'cc-caret': d(8, 6, (g) => {
    g.poly([[0, 1], [8, 1], [4, 6]]);
  }),
  'cc-vun': d(16, 16, (g) => {
    for (let i = 0; i < 5; i++) {
      const h = [4, 9, 14, 9, 4][i]!;
      g.rect(1 + i * 3, 8 - h / 2, 2, h, 1, i === 2);
    }
  }),
};

export const ICON_NAMES = Object.keys(DRAWINGS);

const painted = new Map<string, PixelPaths>();

/** The icon's painted paths (painted once per page), or null for a name without a drawing. */
export function iconPaths(name: string): PixelPaths | null {
  const cached = painted.get(name);
  if (cached) return cached;
  const drawing = DRAWINGS[name];
  if (!drawing) return null;
  const grid = new Grid(drawing.w, drawing.h);
  drawing.draw(grid);
  const paths = renderGrid(grid);
  painted.set(name, paths);
  return paths;
}

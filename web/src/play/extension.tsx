// Play, present and devices on the board: playing node pages in their cards and following links
// between them, the presentation of a page's frames, the devices view, and the node toolbar that
// offers them with the exports.

import { useEffect, useSyncExternalStore } from 'react';
import type { DocNode } from '../canvas/folder';
import { COMPOSER_ID, nodeSize, nodesOnPage } from '../canvas/view/board';
import type { BoardApi, BoardExtension, BoardView } from '../canvas/view/seams';
import { registerBoardExtension } from '../canvas/view/seams';
import { DevicesView } from './DevicesView';
import { readFrameMessage } from './messages';
import { NodeToolbar } from './NodeToolbar';
import { Presentation } from './Presentation';
import { hasLinks, playPage } from './prepare';
import { presentationOrder, type PresentFrame } from './present';
import { PlayState } from './state';

export const NOTHING_TO_PLAY = 'Nothing to play yet: this node has no page.';
export const NOTHING_TO_PRESENT = 'Nothing to present yet: no frame on this page has a page of its own.';
export const notAPage = (to: string) => `That link goes to "${to}", which is not a page on this canvas.`;

const NOT_PRESENTED = new Set(['terminal', 'note']);

const hasPage = (n: DocNode | undefined): n is DocNode => !!n && n.srcdoc !== undefined;

/** Lesson events; the lessons listen on the window. */
export function lessonEvents(events: string[]): void {
  window.dispatchEvent(new CustomEvent('tovrin-lesson-events', { detail: events }));
}

/** The presentation frame of a node. */
export function presentFrame(api: Pick<BoardApi, 'doc'>, n: DocNode): PresentFrame {
  const size = nodeSize(n, api.doc().layout.place[n.meta.id]);
  return { id: n.meta.id, title: n.meta.title, w: size.w, h: size.h, html: n.srcdoc ?? '', base: n.src };
}

// One play state per board.
const states = new WeakMap<BoardApi, PlayState>();
const stateOf = (api: BoardApi) => {
  let s = states.get(api);
  if (!s) {
    s = new PlayState();
    states.set(api, s);
  }
  return s;
};

/** Whether a node of this board is playing. */
export const isPlaying = (api: BoardApi, id: string) => !!states.get(api)?.playing.has(id);

export function createPlayExtension(): BoardExtension {
  const nodeOf = (api: BoardApi, id: string | undefined) => api.doc().nodes.find((n) => n.meta.id === id);
  const changed = (api: BoardApi, s: PlayState) => {
    s.changed();
    api.redraw();
  };

  const play = (api: BoardApi, id: string | undefined) => {
    const s = stateOf(api);
    const n = nodeOf(api, id);
    if (!id || !hasPage(n)) {
      api.toast(NOTHING_TO_PLAY);
      return;
    }
    s.trail = [];
    if (s.playing.has(id)) s.stop(id);
    else {
      s.start(id);
      api.select([id]);
      lessonEvents(['play', `play:${id}`]);
    }
    changed(api, s);
  };

  const goto = (api: BoardApi, from: string, to: string) => {
    const s = stateOf(api);
    if (!hasPage(nodeOf(api, to))) {
      api.toast(notAPage(to));
      return;
    }
    s.trail.push(from);
    s.stop(from);
    s.start(to);
    api.select([to]);
    lessonEvents(['play', `play:${to}`]);
    changed(api, s);
  };

  const back = (api: BoardApi, current: string) => {
    const s = stateOf(api);
    const prev = s.trail.pop();
    if (!prev) return;
    s.stop(current);
    s.start(prev);
    api.select([prev]);
    changed(api, s);
  };

  const present = (api: BoardApi) => {
    const doc = api.doc();
    const frames = nodesOnPage(doc, api.page())
      .filter((n) => n.meta.id !== COMPOSER_ID && !NOT_PRESENTED.has(n.meta.kind) && hasPage(n) && !doc.layout.place[n.meta.id]?.hide)
      .map((n) => ({ ...presentFrame(api, n), x: doc.layout.place[n.meta.id]!.x, y: doc.layout.place[n.meta.id]!.y }));
    if (!frames.length) {
      api.toast(NOTHING_TO_PRESENT);
      return;
    }
    const s = stateOf(api);
    s.stopAll();
    s.presenting = presentationOrder(frames, api.selection());
    lessonEvents(['present']);
    changed(api, s);
  };

  const devices = (api: BoardApi, id: string | undefined) => {
    if (!hasPage(nodeOf(api, id))) {
      api.toast(NOTHING_TO_PLAY);
      return;
    }
    const s = stateOf(api);
    s.devices = id!;
    changed(api, s);
  };

  return {
    offers: (command) => command === 'play' || command === 'present' || command === 'devices',
    run(api, command, arg) {
      const id = typeof arg === 'string' ? arg : api.selection()[0];
      if (command === 'play') play(api, id);
      else if (command === 'present') present(api);
      else if (command === 'devices') devices(api, id);
      else return false;
      return true;
    },
    card(api, id) {
      const s = states.get(api);
      const plays = s?.playing.get(id);
      if (plays === undefined) return null;
      const n = nodeOf(api, id);
      if (!hasPage(n)) return null;
      const html = n.srcdoc!;
      return {
        // A page that links to other frames gets the play script; others load from their own address.
        page: hasLinks(html) ? playPage(html, new URL(n.src, location.href).href) : undefined,
        sandbox: 'allow-scripts allow-forms',
        plays,
        extra: s!.trail.length ? (
          <button type="button" className="pl-back" data-ui data-testid="play-back" onPointerDown={(e) => e.stopPropagation()} onClick={() => back(api, id)}>
            Back
          </button>
        ) : null,
      };
    },
    overlay(api, view) {
      const s = stateOf(api);
      return <PlayLayer api={api} state={s} view={view} actions={{ play, goto, present, devices }} />;
    },
  };
}

interface Actions {
  play(api: BoardApi, id: string): void;
  goto(api: BoardApi, from: string, to: string): void;
  present(api: BoardApi): void;
  devices(api: BoardApi, id: string): void;
}

/** The board's play host: frame messages of playing nodes, and the views it opens. */
function PlayLayer({ api, state, view, actions }: { api: BoardApi; state: PlayState; view: BoardView; actions: Actions }) {
  useSyncExternalStore(
    (l) => state.subscribe(l),
    () => state.stamp(),
  );

  // Entering a node for editing stops its play.
  useEffect(() => {
    if (view.focused && state.playing.has(view.focused)) {
      state.stop(view.focused);
      state.changed();
      api.redraw();
    }
  }, [view.focused, state, api]);

  useEffect(() => {
    const onMessage = (e: MessageEvent) => {
      const m = readFrameMessage(e.data);
      if (!m || m.tz !== 'goto' || !e.source) return;
      for (const id of state.playing.keys()) {
        const frame = document.querySelector<HTMLIFrameElement>(`[data-node="${CSS.escape(id)}"] iframe`);
        if (frame && frame.contentWindow === e.source) {
          actions.goto(api, id, m.to);
          return;
        }
      }
    };
    window.addEventListener('message', onMessage);
    return () => window.removeEventListener('message', onMessage);
  }, [api, state, actions]);

  const closePresenting = () => {
    state.presenting = null;
    state.changed();
    api.redraw();
  };
  const closeDevices = () => {
    state.devices = null;
    state.changed();
    api.redraw();
  };
  const deviceNode = state.devices ? view.doc.nodes.find((n) => n.meta.id === state.devices) : undefined;
  const single = view.selection.length === 1 && view.selection[0] !== COMPOSER_ID ? view.selection[0]! : null;
  const singleNode = single ? view.doc.nodes.find((n) => n.meta.id === single) : undefined;
  const hasPageOf = (id: string) => hasPage(view.doc.nodes.find((n) => n.meta.id === id));

  return (
    <>
      {singleNode && !view.focused && api.tool() === 'select' && !state.presenting && !state.devices ? (
        <NodeToolbar
          api={api}
          id={single!}
          hasPage={hasPage(singleNode)}
          playing={state.playing.has(single!)}
          onPlay={() => actions.play(api, single!)}
          onDevices={() => actions.devices(api, single!)}
        />
      ) : null}
      {state.presenting ? (
        <Presentation
          frames={state.presenting.frames}
          start={state.presenting.start}
          hasPage={hasPageOf}
          frameOf={(id) => {
            const n = view.doc.nodes.find((x) => x.meta.id === id);
            return n ? presentFrame(api, n) : null;
          }}
          onExit={closePresenting}
        />
      ) : null}
      {deviceNode && hasPage(deviceNode) ? (
        <DevicesView title={deviceNode.meta.title} html={deviceNode.srcdoc!} base={new URL(deviceNode.src, location.href).href} onClose={closeDevices} />
      ) : null}
    </>
  );
}

let installed = false;

/** Adds play, present and devices to every board (once). */
export function installPlay(): void {
  if (installed) return;
  installed = true;
  registerBoardExtension(createPlayExtension());
}

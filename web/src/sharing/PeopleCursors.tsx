// Other people's cursors on a shared canvas, laid over the board: each present person who has
// pointed on this page shows as a cursor with their avatar and name, moved towards where they
// last pointed by the engine's cursor store in animation frames (never by drawing the board
// again). The pointer over the stage is published to the others in world units.

import { useEffect, useRef } from 'react';
import { clamp, MAX_ZOOM, MIN_ZOOM, toScreen, toWorld, type Camera } from '../canvas/view/camera';
import { registerBoardExtension, type BoardApi, type BoardView } from '../canvas/view/seams';
import { Avatar, CursorMark } from '../composer/Cursors';
import { useEngineFor, useShareView } from './useShare';

function PeopleCursorLayer({ api, view: board }: { api: BoardApi; view: BoardView }) {
  const engine = useEngineFor(api.root());
  const view = useShareView(engine);
  const els = useRef(new Map<string, HTMLDivElement>());

  // The local agents at work, for the beacons the engine sends; those waiting are left out.
  const working = useRef(board);
  working.current = board;
  useEffect(() => {
    if (!engine) return;
    engine.setLocalAgents(() =>
      [...(working.current.working?.values() ?? [])]
        // Other people's agents stand in the map too; only this copy's own go out.
        .filter((w) => w.doing !== 'waiting' && !engine.remoteHolds().some((r) => r.node === w.node && r.who === w.who))
        .map((w) => ({ node: w.node, kind: w.by, needsYou: false })),
    );
  }, [engine]);

  // The pointer over the stage, in world units, for the others.
  useEffect(() => {
    const stage = api.stage();
    if (!engine || !stage) return;
    const move = (e: PointerEvent) => {
      const r = stage.getBoundingClientRect();
      const w = api.toWorld({ x: e.clientX - r.left, y: e.clientY - r.top });
      engine.cursor(w.x, w.y, api.page());
    };
    stage.addEventListener('pointermove', move);
    return () => stage.removeEventListener('pointermove', move);
  }, [api, engine]);

  // This copy's view goes to the engine (for whoever follows this person); the view of the person
  // followed moves the camera, to their page first. Moving the canvas by hand stops following.
  useEffect(() => {
    const stage = api.stage();
    if (!engine || !stage) return;
    const middle = () => ({ x: stage.clientWidth / 2, y: stage.clientHeight / 2 });
    const tell = (cam: Camera) => {
      const c = toWorld(cam, middle());
      engine.viewport(c.x, c.y, cam.zoom, api.page());
    };
    tell(api.camera());
    const stopCamera = api.onCamera(tell);
    let frame = 0;
    const stopFollow = engine.onFollowView((v) => {
      cancelAnimationFrame(frame);
      const go = () => {
        const m = middle();
        const zoom = v.zoom === null ? api.camera().zoom : clamp(v.zoom, MIN_ZOOM, MAX_ZOOM);
        api.setCamera({ zoom, x: m.x - v.x * zoom, y: m.y - v.y * zoom });
      };
      if (v.page && v.page !== api.page() && api.doc().layout.pages.some((p) => p.id === v.page)) {
        // Showing a page fits it a couple of frames later; the followed view comes after that.
        api.showPage(v.page);
        let frames = 3;
        const wait = () => {
          if (--frames > 0) frame = requestAnimationFrame(wait);
          else go();
        };
        frame = requestAnimationFrame(wait);
      } else go();
    });
    const leave = () => {
      if (engine.getView().following) engine.unfollow();
    };
    stage.addEventListener('wheel', leave, { passive: true });
    stage.addEventListener('pointerdown', leave);
    return () => {
      cancelAnimationFrame(frame);
      stopCamera();
      stopFollow();
      stage.removeEventListener('wheel', leave);
      stage.removeEventListener('pointerdown', leave);
    };
  }, [api, engine]);

  useEffect(() => {
    if (!engine) return;
    let frame = 0;
    const step = () => {
      const cam = api.camera();
      const page = api.page();
      for (const [sid, el] of els.current) {
        const p = engine.cursors.position(sid);
        const shown = !!p && p.page === page;
        el.hidden = !shown;
        if (!shown) continue;
        const s = toScreen(cam, p);
        el.style.transform = `translate(${s.x.toFixed(1)}px, ${s.y.toFixed(1)}px)`;
        el.dataset.x = String(p.x);
        el.dataset.y = String(p.y);
      }
      frame = requestAnimationFrame(step);
    };
    frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(frame);
  }, [api, engine]);

  if (!engine || view.peers.length === 0) return null;
  return (
    <div className="mp-agent-cursors" data-testid="people-cursors" aria-hidden="true">
      {view.peers.map((p) => (
        <div
          key={p.sid}
          className="mp-agent-cursor"
          data-testid="person-cursor"
          data-sid={p.sid}
          data-name={p.name}
          hidden
          ref={(el) => {
            if (el) els.current.set(p.sid, el);
            else els.current.delete(p.sid);
          }}
        >
          <CursorMark tone="person" face={<Avatar seed={p.avatarSeed} size={16} title={p.name} />} label={p.name} />
        </div>
      ))}
    </div>
  );
}

let installed = false;

export function installPeopleCursors(): void {
  if (installed) return;
  installed = true;
  registerBoardExtension({ overlay: (api, view) => <PeopleCursorLayer api={api} view={view} /> });
}

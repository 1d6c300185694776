import './ToolRail.css';
import { useEffect, useState } from 'react';
import { NARROW_PX } from '../view/camera';
import { ToolIcon } from './ToolIcon';
import { RAIL_GAP_BEFORE, TOOLS, railLabel, type ToolId } from './tools';

/** Whether a window this wide folds the rail down to its current tool. */
export function railFolds(windowWidth: number): boolean {
  return windowWidth <= NARROW_PX;
}

function useFolds(): boolean {
  const [folds, setFolds] = useState(() => railFolds(window.innerWidth));
  useEffect(() => {
    const on = () => setFolds(railFolds(window.innerWidth));
    window.addEventListener('resize', on);
    return () => window.removeEventListener('resize', on);
  }, []);
  return folds;
}

/**
 * One button per tool, in table order, with gaps between the families. In a narrow window the
 * rail shows only the current tool; pressing it folds the rail open or shut, and choosing any
 * other tool shuts it again.
 */
export function ToolRail({ tool, onPick }: { tool: ToolId; onPick(id: ToolId): void }) {
  const folds = useFolds();
  const [open, setOpen] = useState(false);
  const folded = folds && !open;
  const shown = folded ? TOOLS.filter((t) => t.id === tool) : TOOLS;
  const press = (id: ToolId) => {
    if (folds && id === tool) {
      setOpen((v) => !v);
      return;
    }
    setOpen(false);
    onPick(id);
  };
  return (
    <nav className="cv-rail" data-ui aria-label="Tools" data-testid="tool-rail" data-folded={folded ? '' : undefined}>
      {shown.map((t) => (
        <button
          key={t.id}
          type="button"
          className="cv-rail-tool"
          data-gap={!folded && RAIL_GAP_BEFORE.has(t.id) ? '' : undefined}
          data-testid={t.id === 'hand' ? undefined : `tool-${t.id}`}
          aria-label={railLabel(t)}
          aria-pressed={tool === t.id}
          aria-expanded={folds && t.id === tool ? open : undefined}
          title={`${t.name} (${t.key})\n${t.how}`}
          onClick={() => press(t.id)}
        >
          <ToolIcon id={t.id} />
        </button>
      ))}
    </nav>
  );
}

import './ToolRail.css';
import { ToolIcon } from './ToolIcon';
import { RAIL_GAP_BEFORE, TOOLS, railLabel, type ToolId } from './tools';

/** One button per tool, in table order, with gaps between the families. */
export function ToolRail({ tool, onPick }: { tool: ToolId; onPick(id: ToolId): void }) {
  return (
    <nav className="cv-rail" data-ui aria-label="Tools" data-testid="tool-rail">
      {TOOLS.map((t) => (
        <button
          key={t.id}
          type="button"
          className="cv-rail-tool"
          data-gap={RAIL_GAP_BEFORE.has(t.id) ? '' : undefined}
          data-testid={`tool-${t.id}`}
          aria-label={railLabel(t)}
          aria-pressed={tool === t.id}
          title={railLabel(t)}
          onClick={() => onPick(t.id)}
        >
          <ToolIcon id={t.id} />
        </button>
      ))}
    </nav>
  );
}

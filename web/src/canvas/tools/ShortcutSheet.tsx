import './ShortcutSheet.css';
import { SHEET_GROUPS, SHORTCUTS, showKeys } from './shortcuts';

/** The "Keyboard shortcuts" dialog: one column per group, closed by Esc or a press on its backdrop. */
export function ShortcutSheet({ onClose }: { onClose(): void }) {
  return (
    <div className="cv-sheet-backdrop" data-ui onPointerDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="cv-sheet" role="dialog" aria-label="Keyboard shortcuts" data-testid="shortcut-sheet">
        <header>
          <h2>Keyboard shortcuts</h2>
          <button type="button" onClick={onClose}>
            Esc
          </button>
        </header>
        <div className="cv-sheet-cols">
          {SHEET_GROUPS.map((g) => (
            <section key={g}>
              <h3>{g}</h3>
              <dl>
                {SHORTCUTS.filter((s) => s.group === g).map((s) => (
                  <div key={s.id} className="cv-sheet-row">
                    <dt>{s.label}</dt>
                    <dd>
                      <kbd>{showKeys(s.keys)}</kbd>
                    </dd>
                  </div>
                ))}
              </dl>
            </section>
          ))}
        </div>
      </div>
    </div>
  );
}

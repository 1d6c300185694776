import { useState } from 'react';
import { ContextMenu } from './ContextMenu';
import { KEYS } from './labels';
import { resetLayout, sidebarIsDefault, writeLayout, type LayoutPrefs } from './layout';
import { pointAtElement, type MenuPoint } from './menu';

/** The "View" button left of the tabs: the sidebar's visibility and side, and resetting the layout. */
export function ViewMenu({ prefs }: { prefs: LayoutPrefs }) {
  const [at, setAt] = useState<MenuPoint | null>(null);
  const sb = prefs.sidebar;
  return (
    <>
      <button
        type="button"
        className="sh-view-btn"
        aria-haspopup="menu"
        aria-expanded={at !== null}
        onClick={(e) => setAt(at ? null : pointAtElement(e.currentTarget.getBoundingClientRect()))}
      >
        View
      </button>
      {at ? (
        <ContextMenu
          at={at}
          heading="View"
          testId="view-menu"
          onClose={() => setAt(null)}
          items={[
            {
              label: sb.visible ? 'Hide the sidebar' : 'Show the sidebar',
              keys: KEYS.sidebar,
              run: () => writeLayout({ ...prefs, sidebar: { ...sb, visible: !sb.visible } }),
            },
            {
              label: sb.side === 'left' ? 'Sidebar on the right' : 'Sidebar on the left',
              run: () => writeLayout({ ...prefs, sidebar: { ...sb, side: sb.side === 'left' ? 'right' : 'left' } }),
            },
            'sep',
            { label: 'Reset layout', disabled: sidebarIsDefault(prefs), run: () => writeLayout(resetLayout(prefs)) },
          ]}
        />
      ) : null}
    </>
  );
}

import '../ui/surfaces.css';
import { useEffect, useState } from 'react';
import type { InboxItem } from '../shell/notify';
import { displayName, timeAgo } from './projects';

const FIRST = 6;

/** The work waiting for the person in any project; a row opens that thread in the code view. */
export function NeedsYou({ items, onOpen }: { items: InboxItem[]; onOpen: (item: InboxItem) => void }) {
  const [all, setAll] = useState(false);
  const [, tick] = useState(0);
  useEffect(() => {
    const t = setInterval(() => tick((n) => n + 1), 30_000);
    return () => clearInterval(t);
  }, []);
  const shown = all ? items : items.slice(0, FIRST);
  return (
    <section className="hm-needs ui-panel" data-testid="needs-you">
      <h2>Needs you</h2>
      {items.length === 0 ? <p className="hm-needs-none">Nothing needs you.</p> : null}
      <ul>
        {shown.map((item) => (
          <li key={`${item.project.root}\n${item.thread.id}\n${item.agent?.id ?? '-'}\n${item.kind}`}>
            <button type="button" onClick={() => onOpen(item)}>
              <span className="hm-needs-project">{displayName(item.project.name)}</span>
              <span className="hm-needs-who">{item.agent?.title ?? item.thread.title}</span>
              <span className="hm-needs-reason">{item.reason}</span>
              <span className="hm-needs-age">{timeAgo(item.since)}</span>
            </button>
          </li>
        ))}
      </ul>
      {items.length > FIRST ? (
        <button type="button" className="hm-needs-more" onClick={() => setAll(!all)}>
          {all ? 'Show fewer' : `Show ${items.length - FIRST} more`}
        </button>
      ) : null}
    </section>
  );
}

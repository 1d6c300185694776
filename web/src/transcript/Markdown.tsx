// Agent prose as markdown: the dash rewrite, then the transcript's own block and inline grammar,
// drawn without ever handing agent text to the page as markup.

import { Fragment, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { withBrands } from './brands';
import { useActions } from './context';
import { rewriteDashes } from './dashes';
import { DiagramBlock } from './Diagram';
import { Highlighted } from './Highlighted';
import { columnAlign, parseMarkdown, safeHref, type Inline, type MdBlock } from './markdown';
import { PlanBlock, readPlan } from './plan';
import { revealStep } from './reveal';

export function NodeChip({ id, children, element }: { id: string; children: ReactNode; element?: string }) {
  const actions = useActions();
  const label = typeof children === 'string' ? children : id;
  return (
    <button
      type="button"
      className="tx-node-chip"
      data-node={id}
      {...(element ? { 'data-element': element } : {})}
      title={`Select ${label} on the canvas`}
      disabled={!actions.selectNode}
      onClick={() => actions.selectNode?.(id)}
      onMouseEnter={() => actions.hoverNode?.(id)}
      onMouseLeave={() => actions.hoverNode?.(null)}
      onFocus={() => actions.hoverNode?.(id)}
      onBlur={() => actions.hoverNode?.(null)}
    >
      {children}
    </button>
  );
}

function Link({ href, children }: { href: string; children: ReactNode }) {
  const actions = useActions();
  if (!safeHref(href)) return <span className="tx-link-text">{children}</span>;
  return (
    <a
      className="tx-link"
      href={href}
      target="_blank"
      rel="noreferrer noopener"
      onClick={(e) => {
        // Outside addresses open in the person's browser, never inside the interface.
        e.preventDefault();
        actions.openUrl?.(href);
      }}
    >
      {children}
    </a>
  );
}

function renderInline(pieces: Inline[], key = 'i'): ReactNode[] {
  return pieces.map((p, i) => {
    const k = `${key}.${i}`;
    switch (p.t) {
      case 'text':
        return <Fragment key={k}>{withBrands(p.text, k)}</Fragment>;
      case 'bold':
        return <strong key={k}>{renderInline(p.inline, k)}</strong>;
      case 'em':
        return <em key={k}>{renderInline(p.inline, k)}</em>;
      case 'code':
        return (
          <code key={k} className="tx-inline-code">
            {p.text}
          </code>
        );
      case 'link':
        return (
          <Link key={k} href={p.href}>
            {renderInline(p.inline, k)}
          </Link>
        );
      case 'node': {
        const [id, element] = p.id.split('#');
        return (
          <NodeChip key={k} id={id!} {...(element ? { element } : {})}>
            {p.inline.length === 1 && p.inline[0]!.t === 'text' ? p.inline[0]!.text : renderInline(p.inline, k)}
          </NodeChip>
        );
      }
      default:
        return null;
    }
  });
}

/** Marks which sideways edges of a scrolling area have more content, for fading edges. */
export function useScrollEdges<T extends HTMLElement>() {
  const ref = useRef<T>(null);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const mark = () => {
      const left = el.scrollLeft > 1;
      const right = el.scrollLeft + el.clientWidth < el.scrollWidth - 1;
      el.dataset.edges = left && right ? 'both' : left ? 'left' : right ? 'right' : '';
    };
    mark();
    el.addEventListener('scroll', mark, { passive: true });
    const ro = typeof ResizeObserver !== 'undefined' ? new ResizeObserver(mark) : null;
    ro?.observe(el);
    return () => {
      el.removeEventListener('scroll', mark);
      ro?.disconnect();
    };
  }, []);
  return ref;
}

const FOLD_OVER = 22;
const FOLD_SHOW = 18;

export function CodeBlock({ language, text, failed }: { language: string; text: string; failed?: boolean }) {
  const [open, setOpen] = useState(false);
  const [copied, setCopied] = useState(false);
  const scroller = useScrollEdges<HTMLPreElement>();
  const lines = text.split('\n');
  const folds = lines.length > FOLD_OVER;
  const shown = folds && !open ? lines.slice(0, FOLD_SHOW).join('\n') : text;
  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), 1200);
    return () => clearTimeout(t);
  }, [copied]);
  return (
    <div className="tx-code" data-language={language || undefined} {...(failed ? { 'data-failed': '' } : {})}>
      <div className="tx-code-head">
        <span className="tx-code-lang">{failed ? `${language} · could not draw` : language}</span>
        <button
          type="button"
          className="tx-code-copy"
          aria-label="Copy code"
          title="Copy code"
          onClick={() => {
            void navigator.clipboard?.writeText(text).then(
              () => setCopied(true),
              () => undefined,
            );
          }}
        >
          {copied ? '✓' : 'Copy'}
        </button>
      </div>
      <pre ref={scroller} className="tx-code-body">
        <code>
          <Highlighted text={shown} language={language} prefix="tx-hl-" />
        </code>
      </pre>
      {folds ? (
        <button type="button" className="tx-code-more" onClick={() => setOpen(!open)}>
          {open ? 'Show less' : `Show all ${lines.length} lines`}
        </button>
      ) : null}
    </div>
  );
}

function Table({ block }: { block: Extract<MdBlock, { type: 'table' }> }) {
  const scroller = useScrollEdges<HTMLDivElement>();
  const cols = block.head.length;
  const align = Array.from({ length: cols }, (_, c) => columnAlign(block, c));
  const style = (c: number) => ({ textAlign: align[c] === 'r' ? 'right' : align[c] === 'c' ? 'center' : 'left' }) as const;
  return (
    <div ref={scroller} className="tx-table-wrap">
      <table className="tx-table">
        <thead>
          <tr>
            {block.head.map((cell, c) => (
              <th key={c} style={style(c)}>
                {renderInline(cell, `h${c}`)}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {block.rows.map((row, r) => (
            <tr key={r}>
              {Array.from({ length: cols }, (_, c) => (
                <td key={c} style={style(c)} data-label={block.headText[c] ?? ''}>
                  {renderInline(row[c] ?? [], `r${r}.${c}`)}
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

function renderBlocks(blocks: MdBlock[], key = 'b'): ReactNode[] {
  return blocks.map((b, i) => {
    const k = `${key}.${i}`;
    switch (b.type) {
      case 'paragraph':
        return <p key={k}>{renderInline(b.inline, k)}</p>;
      case 'heading':
        return b.level <= 2 ? <h3 key={k}>{renderInline(b.inline, k)}</h3> : <h4 key={k}>{renderInline(b.inline, k)}</h4>;
      case 'rule':
        return <div key={k} className="tx-gap" role="separator" />;
      case 'quote':
        return <blockquote key={k}>{renderBlocks(b.blocks, k)}</blockquote>;
      case 'list': {
        const items = b.items.map((item, j) => <li key={j}>{renderBlocks(item, `${k}.${j}`)}</li>);
        return b.ordered ? (
          <ol key={k} start={b.start}>
            {items}
          </ol>
        ) : (
          <ul key={k}>{items}</ul>
        );
      }
      case 'table':
        return <Table key={k} block={b} />;
      case 'code': {
        if (b.language === 'mermaid' && !b.open) return <DiagramBlock key={k} source={b.text} />;
        if ((b.language === 'tovrin-plan' || b.language === 'tovrina-plan') && !b.open) {
          const plan = readPlan(b.text);
          if (plan) return <PlanBlock key={k} plan={plan} />;
        }
        return <CodeBlock key={k} language={b.language} text={b.text} />;
      }
      default:
        return null;
    }
  });
}

/** Markdown of agent prose, dashes rewritten. */
export function Markdown({ text, className }: { text: string; className?: string }) {
  return <div className={className ? `tx-md ${className}` : 'tx-md'}>{renderBlocks(parseMarkdown(rewriteDashes(text)))}</div>;
}

const reducedMotion = () =>
  typeof window !== 'undefined' && typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;

/** The part of a text to show now: all of it unless it streams, then a little more each frame. */
export function useReveal(text: string, streaming: boolean): string {
  const [shown, setShown] = useState(() => (streaming && !reducedMotion() ? 0 : text.length));
  const target = useRef(text);
  target.current = text;
  const animate = streaming && !reducedMotion();
  useLayoutEffect(() => {
    if (!animate) setShown(text.length);
  }, [animate, text.length]);
  useEffect(() => {
    if (!animate) return;
    let frame = 0;
    let last = performance.now();
    const tick = (now: number) => {
      const dt = now - last;
      last = now;
      setShown((s) => (s >= target.current.length ? s : revealStep(target.current, s, dt)));
      frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, [animate]);
  return animate ? text.slice(0, shown) : text;
}

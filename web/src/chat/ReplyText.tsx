// A chat reply's text in its small markdown: words in their own spans, status lines with their
// dot, picture mentions with the pictures after their line, code, and Mermaid diagrams.

import { useEffect, useState, type ReactNode } from 'react';
import { hasOtherContent, lineMentions, parseReply, parseReplyInline, snapshotNode, words, type ReplyInline, type Status } from './markdown';
import { drawDiagram } from './mermaid';
import type { ChatPicture, ChatStills } from './ChatList';

const SAFE_LINK = /^(https?:|mailto:)/i;

function Words({ text }: { text: string }) {
  return (
    <>
      {words(text).map((w, i) => (
        <span key={i} className="ch-w">
          {w}
        </span>
      ))}
    </>
  );
}

function Inline({ parts, names }: { parts: readonly ReplyInline[]; names: boolean }) {
  return (
    <>
      {parts.map((p, i) => {
        switch (p.t) {
          case 'text':
            return <Words key={i} text={p.text} />;
          case 'bold':
            return (
              <strong key={i}>
                <Inline parts={p.parts} names={names} />
              </strong>
            );
          case 'code':
            return <code key={i}>{p.text}</code>;
          case 'muted':
            return (
              <span key={i} className="ch-muted">
                <Words text={p.text} />
              </span>
            );
          case 'link':
            return SAFE_LINK.test(p.href) ? (
              <a key={i} href={p.href} target="_blank" rel="noreferrer noopener">
                {p.text}
              </a>
            ) : (
              <Words key={i} text={p.text} />
            );
          case 'mention':
            return names ? (
              <span key={i} className="ch-mention">
                {p.name}
              </span>
            ) : null;
        }
      })}
    </>
  );
}

/** The pictures a line mentions, each a button that opens the viewer; a picture that fails hides it. */
function Pictures({ parts, stills, onOpen }: { parts: readonly ReplyInline[]; stills?: ChatStills | undefined; onOpen(p: ChatPicture): void }) {
  const mentions = lineMentions(parts);
  if (mentions.length === 0) return null;
  return (
    <div className="ch-pictures" data-testid="reply-shots">
      {mentions.map((m) => {
        const node = snapshotNode(m.ref);
        const still = node ? stills?.node(node) : undefined;
        if (node && !still) return null;
        const src = still ? still.src : m.ref;
        const label = m.alt || m.name;
        return (
          <PictureButton
            key={m.ref}
            label={`Open ${label}`}
            src={src}
            caption={label}
            onOpen={() => onOpen({ src, name: label, ...(node ? { node } : {}), ...(still?.w ? { w: still.w, h: still.h ?? 0 } : {}) })}
          />
        );
      })}
    </div>
  );
}

export function PictureButton({ label, src, caption, onOpen }: { label: string; src: string; caption: string; onOpen(): void }) {
  const [failed, setFailed] = useState(false);
  if (failed) return null;
  return (
    <button type="button" className="ch-picture" aria-label={label} onClick={onOpen}>
      <img src={src} alt="" onError={() => setFailed(true)} />
      <span>{caption}</span>
    </button>
  );
}

function StatusDot({ status }: { status: Status }) {
  return (
    <span className="ch-status" data-kind={status.kind}>
      <i aria-hidden="true" />
      {status.word}
    </span>
  );
}

function Line({ text, status, rest, stills, onOpen }: { text: string; status?: Status | undefined; rest: string; stills?: ChatStills | undefined; onOpen(p: ChatPicture): void }) {
  const parts = parseReplyInline(status ? rest : text);
  const names = hasOtherContent(parts) || !!status;
  return (
    <>
      {status ? <StatusDot status={status} /> : null}
      <Inline parts={parts} names={names} />
      <Pictures parts={parts} stills={stills} onOpen={onOpen} />
    </>
  );
}

type Drawn = { svg: string } | { failed: true } | null;

export function ReplyDiagram({ source }: { source: string }) {
  const [drawn, setDrawn] = useState<Drawn>(null);
  useEffect(() => {
    let live = true;
    setDrawn(null);
    drawDiagram(source).then(
      (svg) => live && setDrawn(svg ? { svg } : { failed: true }),
      () => live && setDrawn({ failed: true }),
    );
    return () => {
      live = false;
    };
  }, [source]);
  if (drawn && 'svg' in drawn) {
    // The library draws with strict security: its own output, no script, no links.
    return <div className="ch-mermaid" data-testid="mermaid" dangerouslySetInnerHTML={{ __html: drawn.svg }} />;
  }
  return (
    <pre className="ch-code" data-testid="mermaid-source" data-state={drawn ? 'failed' : 'drawing'} data-lang="mermaid">
      <code>{source}</code>
    </pre>
  );
}

export function ReplyText({ text, stills, onOpen }: { text: string; stills?: ChatStills | undefined; onOpen(p: ChatPicture): void }) {
  const blocks = parseReply(text);
  const out: ReactNode[] = blocks.map((b, i) => {
    switch (b.type) {
      case 'diagram':
        return <ReplyDiagram key={i} source={b.source} />;
      case 'code':
        return (
          <pre key={i} className="ch-code" data-lang={b.lang}>
            <code>{b.code}</code>
          </pre>
        );
      case 'rule':
        return <hr key={i} />;
      case 'heading':
        return (
          <p key={i} className="ch-heading">
            <Line text={b.text} rest={b.text} stills={stills} onOpen={onOpen} />
          </p>
        );
      case 'quote':
        return (
          <p key={i} className="ch-quote">
            <Line text={b.text} rest={b.text} stills={stills} onOpen={onOpen} />
          </p>
        );
      case 'list': {
        const items = b.items.map((it, j) => (
          <li key={j} data-depth={it.depth}>
            <Line text={it.text} status={it.status} rest={it.rest} stills={stills} onOpen={onOpen} />
          </li>
        ));
        return b.ordered ? <ol key={i}>{items}</ol> : <ul key={i}>{items}</ul>;
      }
      case 'para':
        return (
          <p key={i}>
            <Line text={b.text} status={b.status} rest={b.rest} stills={stills} onOpen={onOpen} />
          </p>
        );
    }
  });
  return <div className="ch-text">{out}</div>;
}

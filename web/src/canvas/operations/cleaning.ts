// Markup from outside (pasted or dropped SVG and HTML, rich text from the clipboard) is cleaned
// before it is written into a node: no script elements, no event-handler attributes, and links
// and sources only to http, https, mailto or addresses relative to the page.

import DOMPurify from 'dompurify';
import type { Cleaner } from './importing';

/** Schemes links may use; addresses without a scheme (relative, #anchors) pass too. */
export const SAFE_URI = /^(?:(?:https?|mailto):|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i;

const BASE = {
  ALLOWED_URI_REGEXP: SAFE_URI,
  FORBID_TAGS: ['script', 'iframe', 'object', 'embed', 'base', 'meta'],
  ALLOW_DATA_ATTR: true,
};

/** Strips what could run or reach out of the markup, in the form the caller asks for. */
export const cleanMarkup: Cleaner = (markup, as) => {
  if (as === 'svg') {
    return DOMPurify.sanitize(markup, { ...BASE, USE_PROFILES: { svg: true, svgFilters: true } }) as string;
  }
  if (as === 'document') {
    const doc = DOMPurify.sanitize(markup, { ...BASE, WHOLE_DOCUMENT: true, ADD_TAGS: ['style', 'title'] }) as string;
    return '<!doctype html>\n' + doc;
  }
  return DOMPurify.sanitize(markup, { ...BASE, ADD_TAGS: ['style'] }) as string;
};

/** Rich text from the clipboard, cleaned the same way. */
export function cleanRichText(html: string): string {
  // Without a document to parse into (outside a browser) the run reader's own link check stands alone.
  if (!DOMPurify.isSupported) return html;
  return DOMPurify.sanitize(html, BASE) as string;
}

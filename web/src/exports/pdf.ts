// A small PDF writer: one page a PNG image, the page sized in points from the image's pixels.

import { zlibSync } from 'fflate';
import type { PngImage } from './png';

const enc = new TextEncoder();
const num = (v: number) => String(Math.round(v * 1000) / 1000);

export function writePdf(pages: PngImage[], scale = 1): Uint8Array {
  if (!pages.length) throw new Error('A PDF needs at least one page');
  const objects: Uint8Array[][] = [];
  const add = (...parts: (string | Uint8Array)[]) => {
    objects.push(parts.map((p) => (typeof p === 'string' ? enc.encode(p) : p)));
    return objects.length + 2;
  };
  const stream = (entries: string, bytes: Uint8Array) =>
    add(`<< ${entries ? `${entries} ` : ''}/Length ${bytes.length} >>\nstream\n`, bytes, '\nendstream');

  const pageRefs: number[] = [];
  for (const img of pages) {
    const w = num(img.width / scale);
    const h = num(img.height / scale);
    const image = `/Type /XObject /Subtype /Image /Width ${img.width} /Height ${img.height} /BitsPerComponent 8`;
    const mask = img.alpha ? stream(`${image} /ColorSpace /DeviceGray /Filter /FlateDecode`, zlibSync(img.alpha)) : 0;
    const picture = stream(`${image} /ColorSpace /DeviceRGB /Filter /FlateDecode${mask ? ` /SMask ${mask} 0 R` : ''}`, zlibSync(img.rgb));
    const content = stream('', enc.encode(`q ${w} 0 0 ${h} 0 0 cm /Im0 Do Q`));
    pageRefs.push(
      add(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${w} ${h}] /Resources << /XObject << /Im0 ${picture} 0 R >> >> /Contents ${content} 0 R >>`),
    );
  }
  const all = [
    [enc.encode('<< /Type /Catalog /Pages 2 0 R >>')],
    [enc.encode(`<< /Type /Pages /Kids [${pageRefs.map((r) => `${r} 0 R`).join(' ')}] /Count ${pageRefs.length} >>`)],
    ...objects,
  ];

  const chunks: Uint8Array[] = [enc.encode('%PDF-1.4\n'), new Uint8Array([37, 226, 227, 207, 211, 10])];
  let size = chunks.reduce((n, c) => n + c.length, 0);
  const push = (c: Uint8Array) => {
    chunks.push(c);
    size += c.length;
  };
  const offsets: number[] = [];
  all.forEach((parts, i) => {
    offsets.push(size);
    push(enc.encode(`${i + 1} 0 obj\n`));
    for (const p of parts) push(p);
    push(enc.encode('\nendobj\n'));
  });
  const xref = size;
  let tail = `xref\n0 ${all.length + 1}\n0000000000 65535 f \n`;
  for (const o of offsets) tail += `${String(o).padStart(10, '0')} 00000 n \n`;
  tail += `trailer\n<< /Size ${all.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  push(enc.encode(tail));

  const out = new Uint8Array(size);
  let at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.length;
  }
  return out;
}

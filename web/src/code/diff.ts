// The unified diff the backend answers, parsed into files and numbered lines, and the file list
// grouped by folder.

export interface DiffLine {
  t: '+' | '-' | ' ';
  s: string;
  /** Line number in the old file ("-" and " "). */
  a?: number;
  /** Line number in the new file ("+" and " "). */
  b?: number;
}

export interface DiffFile {
  path: string;
  created: boolean;
  added: number;
  removed: number;
  lines: DiffLine[];
}

const FILE_RE = /^diff --git a\/(.*) b\/(.*)$/;
const HUNK_RE = /^@@ -(\d+)(?:,\d+)? \+(\d+)(?:,\d+)? @@/;

export function parseDiff(text: string): DiffFile[] {
  const files: DiffFile[] = [];
  let file: DiffFile | null = null;
  let inHunk = false;
  let a = 0;
  let b = 0;
  for (const line of text.split('\n')) {
    const f = FILE_RE.exec(line);
    if (f) {
      file = { path: f[2]!, created: false, added: 0, removed: 0, lines: [] };
      files.push(file);
      inHunk = false;
      continue;
    }
    if (!file) continue;
    const h = HUNK_RE.exec(line);
    if (h) {
      if (file.lines.length) file.lines.push({ t: ' ', s: '…' });
      a = Number(h[1]);
      b = Number(h[2]);
      inHunk = true;
      continue;
    }
    if (!inHunk) {
      // File headers: only before the first hunk. Inside a hunk "+++" and "---" are content.
      if (line.startsWith('new file')) file.created = true;
      continue;
    }
    if (line.startsWith('+')) {
      file.lines.push({ t: '+', s: line.slice(1), b: b++ });
      file.added++;
    } else if (line.startsWith('-')) {
      file.lines.push({ t: '-', s: line.slice(1), a: a++ });
      file.removed++;
    } else if (line.startsWith(' ')) {
      file.lines.push({ t: ' ', s: line.slice(1), a: a++, b: b++ });
    }
    // Anything else ("\ No newline at end of file", blank trailer) is ignored.
  }
  return files;
}

export interface FileGroup {
  /** The folder; "" for files at the top level. */
  folder: string;
  files: Array<{ file: DiffFile; index: number; name: string }>;
}

const folderOf = (p: string) => (p.includes('/') ? p.slice(0, p.lastIndexOf('/')) : '');
const nameOf = (p: string) => p.slice(p.lastIndexOf('/') + 1);

/** Files at the top level first, then folders in locale order; each group's files by name. */
export function groupFiles(files: DiffFile[]): FileGroup[] {
  const groups = new Map<string, FileGroup>();
  files.forEach((file, index) => {
    const folder = folderOf(file.path);
    let g = groups.get(folder);
    if (!g) groups.set(folder, (g = { folder, files: [] }));
    g.files.push({ file, index, name: nameOf(file.path) });
  });
  const list = [...groups.values()];
  for (const g of list) g.files.sort((x, y) => x.name.localeCompare(y.name));
  list.sort((x, y) => (x.folder === '' ? -1 : y.folder === '' ? 1 : x.folder.localeCompare(y.folder)));
  return list;
}

/** The file indices in the order the list shows them. */
export function listOrder(files: DiffFile[]): number[] {
  return groupFiles(files).flatMap((g) => g.files.map((f) => f.index));
}

/** "<n> file(s)" */
export function filesSummary(files: DiffFile[]): { count: string; added: number; removed: number } {
  const added = files.reduce((n, f) => n + f.added, 0);
  const removed = files.reduce((n, f) => n + f.removed, 0);
  return { count: `${files.length} ${files.length === 1 ? 'file' : 'files'}`, added, removed };
}

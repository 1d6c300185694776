// The browser's own context menu shows only inside inputs, text areas and editable content.

export function editableTarget(target: EventTarget | null): boolean {
  const el = target instanceof Element ? target : null;
  return !!el?.closest('input, textarea, [contenteditable=""], [contenteditable="true"], [contenteditable="plaintext-only"]');
}

export function installContextMenuRule(doc: Document = document): void {
  doc.addEventListener('contextmenu', (e) => {
    if (!editableTarget(e.target)) e.preventDefault();
  });
}

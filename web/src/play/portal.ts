// Views drawn over the whole window from inside the board: React passes their events up the
// component tree to the board, which must not see them.

const stop = (e: { stopPropagation(): void }) => e.stopPropagation();

export const STOP_BOARD_EVENTS = {
  onPointerUp: stop,
  onPointerCancel: stop,
  onDoubleClick: stop,
  onContextMenu: (e: { stopPropagation(): void; preventDefault(): void }) => {
    e.stopPropagation();
    e.preventDefault();
  },
  onWheel: stop,
} as const;

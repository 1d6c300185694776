import './BootBar.css';

/** An empty bar along the top edge that moves the window while the interface loads. */
export function BootBar({ hidden }: { hidden?: boolean }) {
  return <div className="sh-boot" data-testid="boot-bar" aria-hidden={hidden ? true : undefined} />;
}

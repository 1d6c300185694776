/** The application's mark: an orange rounded square with a white upright bar. */
export function Mark({ size = 56 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 1024 1024" aria-hidden="true" className="ac-mark">
      <rect width="1024" height="1024" rx="229" fill="#FF5A1F" />
      <rect x="415" y="236" width="194" height="552" rx="48" fill="#fff" />
    </svg>
  );
}

// The icon set: round strokes in a 16 by 16 box, in the current text colour.
const PATHS: Record<string, string> = {
  open: "M2 4.5h4l1.5 1.5H14v6.5H2z",
  download: "M8 2v8M4.5 6.5 8 10l3.5-3.5M2.5 13.5h11",
  save: "M3 2.5h8l2 2v9H3zM5.5 2.5v3.5h5V2.5M5 13.5V9.5h6v4",
  trash: "M3 4.5h10M6.5 4.5V3h3v1.5M4.5 4.5l.7 9h5.6l.7-9",
  copy: "M5.5 5.5h7v8h-7zM3.5 10.5v-8h7",
  chevron: "M6 4l4 4-4 4",
  lock: "M4 7.5h8v6H4zM5.5 7.5V5.5a2.5 2.5 0 0 1 5 0v2",
  file: "M4 2h5l3 3v9H4zM9 2v3h3",
  search: "M7 12A5 5 0 1 0 7 2a5 5 0 0 0 0 10zM10.5 10.5 14 14",
  close: "M4 4l8 8M12 4l-8 8",
  tick: "M3.5 8.5 6.5 11.5 12.5 4.5",
  info: "M8 7.5v4M8 4.8v.2",
  alert: "M8 4v5M8 11.5v.2",
};

export type IconName = keyof typeof PATHS;

export function Icon({ name, className = "tb-icon", size = 16 }: { name: IconName; className?: string; size?: number }) {
  return (
    <svg
      className={className}
      width={size}
      height={size}
      viewBox="0 0 16 16"
      fill="none"
      stroke="currentColor"
      strokeWidth="1.5"
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      <path d={PATHS[name]} />
    </svg>
  );
}

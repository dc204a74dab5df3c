// A labelled bar of chips, each with its remove button, and "Clear all" at the end.
export interface Chip {
  key: string;
  name: string;
  tag: string;
  tone?: string;
  tooltip?: string;
  remove: () => void;
}

export function ChipBar({
  label,
  title,
  chips,
  colour = "neutral",
  onClearAll,
}: {
  label: string;
  title?: string;
  chips: readonly Chip[];
  colour?: string;
  onClearAll?: () => void;
}) {
  return (
    <div className={`chipbar chipbar-${colour}`} role="group" aria-label={label}>
      <span className="chipbar-label" title={title}>
        {label}
      </span>
      {chips.map((c) => (
        <span key={c.key} className={c.tone ? `chip hl hl-${c.tone}` : "chip"} title={c.tooltip}>
          <b className="chip-name">{c.name}</b> <i className="chip-tag">{c.tag}</i>
          <button type="button" className="close-x sm" title={`Remove ${c.name}`} aria-label={`Remove ${c.name}`} onClick={c.remove}>
            ×
          </button>
        </span>
      ))}
      {onClearAll && (
        <button type="button" className="bar-clear" onClick={onClearAll}>
          Clear all
        </button>
      )}
    </div>
  );
}

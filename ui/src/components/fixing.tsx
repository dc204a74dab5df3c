// The pieces of the fixing panels: a hero, sections, group tabs, option buttons and a change shown old to new.
import { useId, type ReactNode } from "react";

export function Hero({ title, subtitle }: { title: ReactNode; subtitle?: ReactNode }) {
  return (
    <div className="fx-hero">
      <div className="fx-hero-title">{title}</div>
      {subtitle !== undefined && <div className="fx-hero-sub">{subtitle}</div>}
    </div>
  );
}

export function Section({ title, aside, children }: { title: ReactNode; aside?: ReactNode; children: ReactNode }) {
  return (
    <section className="fx-section">
      <div className="fx-section-head">
        <span className="fx-section-title">{title}</span>
        {aside !== undefined && <span className="fx-section-aside">{aside}</span>}
      </div>
      {children}
    </section>
  );
}

export function GroupTabs<T extends string>({
  tabs,
  selected,
  onSelect,
  label,
}: {
  tabs: ReadonlyArray<{ id: T; label: string; meta?: string }>;
  selected: T;
  onSelect: (id: T) => void;
  label?: string;
}) {
  return (
    <div className="fx-tabs" role="tablist" aria-label={label}>
      {tabs.map((t) => (
        <button
          key={t.id}
          type="button"
          role="tab"
          aria-selected={t.id === selected}
          className={t.id === selected ? "fx-tab on" : "fx-tab"}
          onClick={() => onSelect(t.id)}
        >
          <span>{t.label}</span>
          {t.meta !== undefined && <span className="fx-tab-meta">{t.meta}</span>}
        </button>
      ))}
    </div>
  );
}

// A change as the old value, an arrow and the new value; "empty" stands for an empty text on either side.
export function Change({ from, to }: { from: string; to: string }) {
  return (
    <span className="fx-change">
      <span className={from === "" ? "fx-old panel-null" : "fx-old"}>{from === "" ? "empty" : from}</span>
      <span className="fx-arrow" aria-hidden="true">
        →
      </span>
      <span className={to === "" ? "fx-new panel-null" : "fx-new"}>{to === "" ? "empty" : to}</span>
    </span>
  );
}

export function OptionButton({
  name,
  description,
  sample,
  danger = false,
  disabled = false,
  title,
  onClick,
}: {
  name: string;
  description: string;
  sample?: { from: string; to: string };
  danger?: boolean;
  disabled?: boolean;
  title?: string;
  onClick: () => void;
}) {
  const id = useId();
  return (
    <button
      type="button"
      className={danger ? "fx-option danger" : "fx-option"}
      aria-describedby={id}
      disabled={disabled}
      title={title}
      onClick={onClick}
    >
      <span className="fx-option-name">{name}</span>
      <span id={id} className="fx-option-desc">
        {description}
      </span>
      {sample && <Change from={sample.from} to={sample.to} />}
    </button>
  );
}

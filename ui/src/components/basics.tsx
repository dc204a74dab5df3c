// Small shared pieces: the close button, inline notes, notices, the information tip, the working line and the
// checkbox. Every text they hold renders as text.
import type { ReactNode } from "react";
import { Icon } from "./Icon";

export function CloseButton({
  onClick,
  title = "Close",
  label,
  small = false,
}: {
  onClick: () => void;
  title?: string;
  label?: string;
  small?: boolean;
}) {
  return (
    <button type="button" className={small ? "close-x sm" : "close-x"} title={title} aria-label={label ?? title} onClick={onClick}>
      <Icon name="close" className="close-x-icon" size={small ? 12 : 14} />
    </button>
  );
}

export type NoteTone = "info" | "good" | "warn" | "bad";

export function Note({ tone = "info", title, children }: { tone?: NoteTone; title?: string; children: ReactNode }) {
  return (
    <span className={`note note-${tone}`} title={title}>
      {children}
    </span>
  );
}

const NOTICE_ICON: Record<NoteTone, string> = { good: "✓", info: "i", warn: "!", bad: "!" };

export function Notice({
  tone = "warn",
  headline,
  detail,
  action,
  onDismiss,
  strip = false,
}: {
  tone?: NoteTone;
  headline?: ReactNode;
  detail?: ReactNode;
  action?: ReactNode;
  onDismiss?: () => void;
  strip?: boolean;
}) {
  return (
    <div className={`notice ${tone}${strip ? " notice-strip" : ""}`} role={tone === "bad" ? "alert" : "status"}>
      <span className="notice-icon" aria-hidden="true">
        {NOTICE_ICON[tone]}
      </span>
      <div className="notice-body">
        {headline !== undefined && <div className="notice-headline">{headline}</div>}
        {detail !== undefined && <div className="notice-detail">{detail}</div>}
      </div>
      {action}
      {onDismiss && <CloseButton small title="Dismiss" onClick={onDismiss} />}
    </div>
  );
}

export function InfoTip({ text, up = false }: { text: string; up?: boolean }) {
  return (
    <span className={up ? "info-tip up" : "info-tip"} tabIndex={0} aria-label={text} title={text}>
      i
    </span>
  );
}

export function WorkingLine({ text, onStop }: { text: string; onStop?: () => void }) {
  return (
    <div className="working-line" role="status" aria-live="polite">
      <span className="spinner working" aria-hidden="true" />
      <span>{text}</span>
      {onStop && (
        <button type="button" className="tb" onClick={onStop}>
          Stop
        </button>
      )}
    </div>
  );
}

export function Checkbox({
  checked,
  onChange,
  label,
  disabled = false,
}: {
  checked: boolean;
  onChange: (checked: boolean) => void;
  label?: ReactNode;
  disabled?: boolean;
}) {
  return (
    <label className="check">
      <input type="checkbox" checked={checked} disabled={disabled} onChange={(e) => onChange(e.target.checked)} />
      {label !== undefined && <span>{label}</span>}
    </label>
  );
}

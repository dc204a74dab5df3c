// A table of what a step will change, and the medium dialog that asks to apply it.
import type { ReactNode } from "react";
import { countText } from "../commands/format";
import { Dialog } from "./Dialog";

export function PreviewTable({
  heading,
  count,
  columns,
  rows,
  blank,
}: {
  heading: string;
  count?: ReactNode;
  columns: readonly string[];
  rows: readonly (readonly string[])[];
  blank?: string;
}) {
  return (
    <div className="dp-section panel-preview-section">
      <div className="dp-label">
        {heading}
        {count !== undefined && <span className="dp-count">{count}</span>}
      </div>
      <div className="panel-preview-scroll">
        <table className="panel-preview-table">
          <thead>
            <tr>
              {columns.map((c, i) => (
                <th key={i}>{c}</th>
              ))}
            </tr>
          </thead>
          <tbody>
            {rows.map((r, i) => (
              <tr key={i}>
                {r.map((cell, j) =>
                  cell === "" && blank !== undefined ? (
                    <td key={j} className="panel-null">
                      {blank}
                    </td>
                  ) : (
                    <td key={j}>{cell}</td>
                  ),
                )}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </div>
  );
}

export function shownOfTotal(shown: number, total: number): string | null {
  return total > shown ? `Showing ${countText(shown)} of ${countText(total)}` : null;
}

export function PreviewConfirm({
  title,
  info,
  section = "What will change",
  columns,
  rows,
  total,
  confirmLabel,
  danger = false,
  busy = false,
  onConfirm,
  onClose,
}: {
  title: string;
  info?: string;
  section?: string;
  columns: readonly string[];
  rows: readonly (readonly string[])[];
  total: number;
  confirmLabel: string;
  danger?: boolean;
  busy?: boolean;
  onConfirm: () => void;
  onClose: () => void;
}) {
  const count = shownOfTotal(rows.length, total);
  return (
    <Dialog
      title={title}
      {...(info ? { info } : {})}
      size="medium"
      onClose={onClose}
      footerRight={
        <button type="button" className={danger ? "tb danger" : "tb accent"} disabled={busy} onClick={onConfirm}>
          {busy ? "Applying" : confirmLabel}
        </button>
      }
    >
      <PreviewTable heading={section} {...(count ? { count } : {})} columns={columns} rows={rows} blank="empty" />
      <p className="dp-note">This step can be undone at any time from the Timeline.</p>
    </Dialog>
  );
}

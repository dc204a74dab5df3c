// The modal frame: a dimmed back, a box of a size, its header (with optional extra content and a message strip), a
// body and an optional footer. Escape and a click on the back close it; clicks inside do not.
import type { ReactNode } from "react";
import { useEscape } from "./escape";
import { PanelHeader } from "./PanelHeader";
import type { NoteTone } from "./basics";

export function Dialog({
  title,
  info,
  size = "large",
  onClose,
  children,
  footerLeft,
  footerRight,
  className = "",
  extra,
  message,
  messageTone = "bad",
  onDismissMessage,
}: {
  title: ReactNode;
  info?: string;
  size?: "large" | "medium" | "small";
  onClose: () => void;
  children: ReactNode;
  footerLeft?: ReactNode;
  footerRight?: ReactNode;
  className?: string;
  extra?: ReactNode;
  message?: string | null;
  messageTone?: NoteTone;
  onDismissMessage?: () => void;
}) {
  useEscape(onClose);
  return (
    <div
      className="modal"
      onPointerDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div className={`dlg-box ${size} ${className}`.trim()}>
        <div className="modal-title-row">
          <PanelHeader
            title={<span className="modal-title">{title}</span>}
            {...(info ? { info } : {})}
            extra={extra}
            onClose={onClose}
            message={message ?? null}
            messageTone={messageTone}
            {...(onDismissMessage ? { onDismissMessage } : {})}
          />
        </div>
        <div className="dlg-body">{children}</div>
        {(footerLeft !== undefined || footerRight !== undefined) && (
          <div className="dlg-foot">
            <div className="dlg-foot-left">{footerLeft}</div>
            <div className="dlg-foot-right">{footerRight}</div>
          </div>
        )}
      </div>
    </div>
  );
}

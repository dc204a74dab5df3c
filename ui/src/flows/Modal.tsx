// The frame of the flows' dialogs: a dimmed back that closes on a click, a box with an icon, a title and a close
// button, and Escape closing it.
import type { ReactNode } from "react";
import { CloseButton } from "../components/basics";
import { useEscape } from "../components/escape";

export function FlowModal({
  className,
  icon,
  title,
  onClose,
  onKeyDown,
  children,
}: {
  className: string;
  icon: string;
  title: string;
  onClose: () => void;
  onKeyDown?: (e: React.KeyboardEvent) => void;
  children: ReactNode;
}) {
  useEscape(onClose);
  return (
    <div className="modal" onPointerDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className={`dlg-box ${className}`} aria-label={title} onKeyDown={onKeyDown}>
        <div className="flow-head">
          <span className="flow-icon" aria-hidden="true">
            {icon}
          </span>
          <span className="modal-title">{title}</span>
          <CloseButton onClick={onClose} title="Close dialog" />
        </div>
        {children}
      </div>
    </div>
  );
}

// Enter without Shift anywhere but on the close button.
export function isConfirmKey(e: React.KeyboardEvent): boolean {
  return e.key === "Enter" && !e.shiftKey && !(e.target instanceof Element && e.target.closest(".close-x"));
}

// A panel's head: its title with an optional information tooltip, extra content, expand or collapse, close, and an
// optional message strip under it.
import { useRef, useState, type ReactNode } from "react";
import { CloseButton, Notice, type NoteTone } from "./basics";

const TIP_WIDTH = 288;

// Whether the tooltip hangs from the title's right edge, leftwards: when it would pass the window's edge.
export function tipFromRight(titleLeft: number, windowWidth: number): boolean {
  return titleLeft + TIP_WIDTH > windowWidth;
}

export function PanelHeader({
  title,
  info,
  extra,
  expanded,
  onExpand,
  onClose,
  message,
  messageTone = "bad",
  onDismissMessage,
}: {
  title: ReactNode;
  info?: string;
  extra?: ReactNode;
  expanded?: boolean;
  onExpand?: () => void;
  onClose: () => void;
  message?: string | null;
  messageTone?: NoteTone;
  onDismissMessage?: () => void;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const [right, setRight] = useState(false);
  const judge = () => {
    const el = ref.current;
    if (el) setRight(tipFromRight(el.getBoundingClientRect().left, window.innerWidth));
  };
  return (
    <div className="panel-head-wrap">
      <div className="panel-head">
        <div
          ref={ref}
          className={info ? "panel-title has-info" : "panel-title"}
          tabIndex={info ? 0 : undefined}
          onPointerEnter={info ? judge : undefined}
          onFocus={info ? judge : undefined}
        >
          <span className="panel-title-text">{title}</span>
          {info && (
            <>
              <span className="info-tip" aria-hidden="true">
                i
              </span>
              <span className={right ? "panel-tip from-right" : "panel-tip"} role="tooltip">
                {info}
              </span>
            </>
          )}
        </div>
        <div className="panel-extra">{extra}</div>
        {onExpand && (
          <button
            type="button"
            className="tb ghost square"
            title={expanded ? "Collapse to side panel" : "Expand to top layer"}
            aria-label={expanded ? "Collapse to side panel" : "Expand to top layer"}
            onClick={onExpand}
          >
            {expanded ? "⤡" : "⤢"}
          </button>
        )}
        <CloseButton onClick={onClose} />
      </div>
      {message && <Notice tone={messageTone} headline={message} {...(onDismissMessage ? { onDismiss: onDismissMessage } : {})} />}
    </div>
  );
}

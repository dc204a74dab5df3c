// The notice strips under the chip bars: the root's notice, values to fix and lines that could not be read.
import { countText } from "../commands/format";
import { Notice } from "../components/basics";
import type { Status } from "../commands/status";
import { rogueKey } from "../values/rules";

export interface RootNotice {
  // One or more lines, each already a plain sentence.
  lines: string[];
  tone: "bad" | "warn";
}

export function Notices({
  notice,
  onDismiss,
  status,
  dismissedRogue,
  dismissedRejected,
  onDismissRogue,
  onDismissRejected,
  onFixValues,
  onSeeLines,
}: {
  notice: RootNotice | null;
  onDismiss: () => void;
  status: Status | null;
  dismissedRogue: string;
  dismissedRejected: number;
  onDismissRogue: (key: string) => void;
  onDismissRejected: (n: number) => void;
  onFixValues: () => void;
  onSeeLines: () => void;
}) {
  const rogue = status?.rogue ?? [];
  const key = rogueKey(rogue);
  const sum = rogue.reduce((n, r) => n + r.bad, 0);
  const rejected = status?.rejected ?? 0;
  const strips = [];
  if (notice)
    strips.push(
      <Notice
        key="notice"
        strip
        tone={notice.tone}
        headline={
          notice.lines.length === 1
            ? notice.lines[0]
            : notice.lines.map((l, i) => (
                <div key={i} className="notice-line">
                  {l}
                </div>
              ))
        }
        onDismiss={onDismiss}
      />,
    );
  if (rogue.length > 0 && key !== dismissedRogue)
    strips.push(
      <Notice
        key="rogue"
        strip
        tone="warn"
        headline={`${countText(sum)} ${sum === 1 ? "value needs" : "values need"} fixing`}
        action={
          <button type="button" className="tb" onClick={onFixValues}>
            See them and fix
          </button>
        }
        onDismiss={() => onDismissRogue(key)}
      />,
    );
  if (rejected > 0 && rejected !== dismissedRejected)
    strips.push(
      <Notice
        key="rejected"
        strip
        tone="warn"
        headline={`${countText(rejected)} ${rejected === 1 ? "line" : "lines"} of the file could not be read`}
        action={
          <button type="button" className="tb" onClick={onSeeLines}>
            See them and decide
          </button>
        }
        onDismiss={() => onDismissRejected(rejected)}
      />,
    );
  if (strips.length === 0) return null;
  return <div className="notices-strip-container">{strips}</div>;
}

// The empty screen while the last run's files come back: their names, a bar that does not measure, and three tips.
import { useState } from "react";
import { commandModifier } from "../platform";
import { bringingBackText, drawTips, type Tip } from "./tips";

const platform = typeof navigator === "undefined" ? "" : `${navigator.platform} ${navigator.userAgent}`;

export function RestoringCard({ names, tips: given }: { names: readonly string[]; tips?: readonly Tip[] }) {
  // Drawn once for the life of the card.
  const [tips] = useState(() => given ?? drawTips(3));
  return (
    <div className="empty">
      <div className="empty-card">
        <h1 className="empty-title">Picking up where you left off</h1>
        <p className="empty-lead">{bringingBackText(names)}</p>
        <div className="empty-bar" role="progressbar" aria-label="Bringing back your files" />
        <div className="empty-tiles">
          {tips.map((t) => (
            <div className="tile" key={t.title}>
              <div className="tile-title">{t.title}</div>
              {t.key && <div className="tile-keys">{`${commandModifier(platform)}${t.key}`}</div>}
              <div className="tile-body">{t.body}</div>
            </div>
          ))}
        </div>
      </div>
    </div>
  );
}

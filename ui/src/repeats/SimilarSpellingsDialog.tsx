// Finds, in one column, values that are the same thing written differently and rewrites every other spelling of a
// group to the one kept, as one step. A search still running when the dialog closes is stopped.
import { memo, useCallback, useEffect, useRef, useState } from "react";
import { api } from "../commands/call";
import { countText } from "../commands/format";
import { friendlyError } from "../commands/errors";
import { Checkbox } from "../components/basics";
import { Dialog } from "../components/Dialog";
import { useGradual } from "./gradual";
import type { Op } from "../services";
import {
  SIMILAR_INFO,
  keepTip,
  mergeMap,
  similarMessage,
  startChoices,
  userColumns,
  type Choice,
  type SimilarGroup,
} from "./words";

export function SimilarSpellingsDialog({
  headers,
  col: startCol,
  onApply,
  onClose,
}: {
  headers: readonly string[];
  col: string | null;
  onApply: (op: Op) => void;
  onClose: () => void;
}) {
  const columns = userColumns(headers);
  const start = startCol !== null && columns.includes(startCol) ? startCol : (columns[0] ?? "");
  const [picked, setCol] = useState(start);
  // Opened before its tab's columns show, or left on a column a new tab lacks, it searches the starting column of
  // the tab shown, which its menu then shows.
  const col = columns.includes(picked) ? picked : start;
  const [groups, setGroups] = useState<SimilarGroup[] | null>(null);
  const [choices, setChoices] = useState<Choice[]>([]);
  const [error, setError] = useState<string | null>(null);
  const asked = useRef(0);
  const looking = useRef(false);

  useEffect(() => {
    const id = ++asked.current;
    setGroups(null);
    setChoices([]);
    setError(null);
    if (!col) {
      looking.current = false;
      setGroups([]);
      return;
    }
    looking.current = true;
    // A reply for a column no longer chosen has a stale id and is dropped.
    api.similar_values!(col).then(
      (reply) => {
        if (id !== asked.current) return;
        looking.current = false;
        const g = (reply as SimilarGroup[]) ?? [];
        setChoices(startChoices(g));
        setGroups(g);
      },
      (reason: unknown) => {
        if (id !== asked.current) return;
        looking.current = false;
        setError(friendlyError(reason));
        setGroups([]);
      },
    );
  }, [col]);

  const stop = () => {
    asked.current++;
    api.cancel!("similar").catch(() => undefined);
    looking.current = false;
    setError("Search cancelled");
    setGroups([]);
  };
  useEffect(
    () => () => {
      if (looking.current) {
        asked.current++;
        api.cancel!("similar").catch(() => undefined);
      }
    },
    [],
  );

  const list = groups ?? [];
  const shown = useGradual(list.length, groups);

  const map = mergeMap(list, choices);
  const message = similarMessage(error, groups, choices);
  // The same function between draws, so that only the group changed is drawn again.
  const choose = useCallback(
    (i: number, change: Partial<Choice>) => setChoices((cs) => cs.map((c, j) => (j === i ? { ...c, ...change } : c))),
    [],
  );
  const tickAll = (ticked: boolean) => setChoices((cs) => cs.map((c) => ({ ...c, ticked })));
  return (
    <Dialog
      title="Merge similar spellings"
      info={SIMILAR_INFO}
      size="large"
      className="similar-dialog"
      onClose={onClose}
      extra={
        groups === null && !error ? (
          <button type="button" className="tb" title="Stop looking for similar spellings" onClick={stop}>
            Stop
          </button>
        ) : undefined
      }
      message={message.text}
      messageTone={message.tone}
      {...(error ? { onDismissMessage: () => setError(null) } : {})}
      footerRight={
        <>
          <button type="button" className="tb" onClick={onClose}>
            Cancel
          </button>
          <button
            type="button"
            className="tb primary"
            disabled={map.length === 0}
            onClick={() => {
              onApply({ type: "standardize", col, map });
              onClose();
            }}
          >
            Merge
          </button>
        </>
      }
    >
      <div className="dp-section">
        <label className="match-field">
          <span>Column</span>
          <select value={col} onChange={(e) => setCol(e.target.value)}>
            {columns.map((c) => (
              <option key={c} value={c}>
                {c}
              </option>
            ))}
          </select>
        </label>
      </div>
      {list.length > 0 && (
        <div className="dp-section sim-groups">
          <div className="dp-label">
            Choose the spelling to keep in each group
            <span className="sim-ticks">
              <button type="button" className="tb" onClick={() => tickAll(true)}>
                Tick all
              </button>
              <button type="button" className="tb" onClick={() => tickAll(false)}>
                Untick all
              </button>
            </span>
          </div>
          {list.slice(0, shown).map((g, i) => (
            <SimilarGroupView key={i} index={i} group={g} choice={choices[i]!} onChoose={choose} />
          ))}
        </div>
      )}
      <div className="dp-note">
        Merging is one step in the Timeline, so you can undo it at any time. It is saved in recipes too.
      </div>
    </Dialog>
  );
}

const SimilarGroupView = memo(function SimilarGroupView({
  index,
  group,
  choice,
  onChoose,
}: {
  index: number;
  group: SimilarGroup;
  choice: Choice;
  onChoose: (i: number, change: Partial<Choice>) => void;
}) {
  return (
    <div className={choice.ticked ? "sim-group on" : "sim-group"}>
      <Checkbox checked={choice.ticked} onChange={(ticked) => onChoose(index, { ticked })} />
      {group.values.map((v) => (
        <button
          key={v.value}
          type="button"
          className={v.value === choice.keep ? "chip-toggle on" : "chip-toggle"}
          aria-pressed={v.value === choice.keep}
          title={keepTip(v.value)}
          onClick={() => onChoose(index, { keep: v.value, ticked: true })}
        >
          {v.value}
          <span className="sim-count">{countText(v.count)}</span>
        </button>
      ))}
      {group.close && <span className="sim-close">Close spelling, check before merging</span>}
    </div>
  );
});

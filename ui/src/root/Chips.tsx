// The bars of chips under the toolbar: the colours, the masks and the filters in force, each taken off by its chip
// or all at once.
import { run } from "../commands/call";
import { toneOf } from "../commands/format";
import type { Status } from "../commands/status";
import { ChipBar, type Chip } from "../components/ChipBar";
import { ruleTag, ruleTitle } from "../wording";
import { filterTag } from "../words";
import type { Op } from "../services";

export function RootChips({
  status,
  recordOp,
  runInTurn,
}: {
  status: Status | null;
  recordOp(op: Op): Promise<void>;
  runInTurn(calls: ReadonlyArray<() => Promise<unknown>>): Promise<void>;
}) {
  const filterChips: Chip[] = (status?.filters ?? []).map((f, i) => ({
    key: `f${i}`,
    name: f.shown || f.col,
    tag: filterTag(f),
    remove: () => void runInTurn([() => run("remove_filter", i)]),
  }));
  const maskChips: Chip[] = (status?.masked ?? []).map((m) => ({
    key: `m${m.col}`,
    name: m.col,
    tag: m.mode,
    remove: () => void recordOp({ type: "unmask", col: m.col }),
  }));
  const markChips: Chip[] = (status?.marks ?? []).map((m, i) => ({
    key: `c${i}`,
    name: m.col,
    tag: ruleTag(m),
    tone: toneOf(m.tone),
    tooltip: ruleTitle(m),
    remove: () => void recordOp({ type: "unhighlight", col: m.col, kind: m.kind, value: m.value }),
  }));
  return (
    <>
      {markChips.length > 0 && (
        <ChipBar
          label="Coloured"
          title="Colours on the sheet. Nothing in the file changes, and each one is a step on the timeline."
          chips={markChips}
          onClearAll={() => void recordOp({ type: "unhighlight", col: null })}
        />
      )}
      {maskChips.length > 0 && (
        <ChipBar
          label="Redacted"
          title="Masked in view and export"
          colour="warn"
          chips={maskChips}
          onClearAll={() => void runInTurn((status?.masked ?? []).map((m) => () => run("apply_op", { type: "unmask", col: m.col })))}
        />
      )}
      {filterChips.length > 0 && (
        <ChipBar
          label="Filters"
          title="All filters must match"
          chips={filterChips}
          onClearAll={() =>
            void runInTurn(filterChips.map((_, i) => () => run("remove_filter", filterChips.length - 1 - i)))
          }
        />
      )}
    </>
  );
}

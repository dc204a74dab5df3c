// The bars above the sheet the user shows or hides: the toolbar (and the buttons hidden from it in the settings),
// the formula bar and the filter bar with its column.
import { useCallback, useEffect, useState } from "react";
import { run } from "../commands/call";
import type { Status } from "../commands/status";
import { writeItem } from "../prefs";

export function useBars(status: Status | null) {
  const [toolbarShown, setToolbarShown] = useState(true);
  const [formulaShown, setFormulaShown] = useState(true);
  const [filterOpen, setFilterOpen] = useState(false);
  const [filterCol, setFilterCol] = useState("");
  const [hidden, setHidden] = useState<string[]>([]);

  const readToolbarHidden = useCallback(() => {
    run("settings_get").then(
      (s) => {
        const list = (s as { toolbar_hidden?: unknown } | null)?.toolbar_hidden;
        if (Array.isArray(list)) setHidden(list.filter((x): x is string => typeof x === "string"));
      },
      () => {},
    );
  }, []);
  useEffect(() => {
    writeItem("zarnu.highlight", null);
    readToolbarHidden();
  }, [readToolbarHidden]);

  // The filter bar's column goes when the file no longer has it.
  useEffect(() => {
    if (status && status.headers.length > 0 && filterCol && !status.headers.includes(filterCol)) setFilterCol("");
  }, [status, filterCol]);

  return {
    toolbarShown, setToolbarShown, formulaShown, setFormulaShown, filterOpen, setFilterOpen, filterCol, setFilterCol,
    hidden, readToolbarHidden,
  };
}
export type Bars = ReturnType<typeof useBars>;

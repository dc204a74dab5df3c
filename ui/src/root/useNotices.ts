// The notice above the sheet, the status bar's passing message and its busy text, and the warnings the user put
// away for this file.
import { useCallback, useMemo, useRef, useState } from "react";
import { friendlyError } from "../commands/errors";
import type { RootNotice } from "./Notices";

const FLASH_MS = 2500;

export function useNotices() {
  const [notice, setNotice] = useState<RootNotice | null>(null);
  const [flashText, setFlashText] = useState("");
  const [busy, setBusyText] = useState("");
  const [dismissedRogue, setDismissedRogue] = useState("");
  const [dismissedRejected, setDismissedRejected] = useState(0);
  const flashTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const showError = useCallback((e: unknown) => setNotice({ lines: [friendlyError(e)], tone: "bad" }), []);
  const showErrors = useCallback(
    (lines: readonly string[]) => setNotice({ lines: lines.map((l) => friendlyError(l)), tone: "bad" }),
    [],
  );
  const showAdvice = useCallback((text: string) => setNotice({ lines: [text], tone: "warn" }), []);
  const flash = useCallback((text: string) => {
    clearTimeout(flashTimer.current);
    setFlashText(text);
    flashTimer.current = setTimeout(() => setFlashText(""), FLASH_MS);
  }, []);
  const setBusy = useCallback((text: string) => setBusyText(text), []);
  const clearNotice = useCallback(() => setNotice(null), []);
  // The flows' own lines, shown as they are (an empty line keeps its place).
  const showErrorLines = useCallback(
    (lines: readonly string[]) => setNotice({ lines: lines.map((l) => l || "\u00a0"), tone: "bad" }),
    [],
  );
  const flowExtra = useMemo(() => ({ clearNotice, showErrorLines }), [clearNotice, showErrorLines]);

  return {
    notice, flashText, busy, dismissedRogue, dismissedRejected, setDismissedRogue, setDismissedRejected,
    showError, showErrors, showAdvice, flash, setBusy, clearNotice, flowExtra,
  };
}
export type NoticeKit = ReturnType<typeof useNotices>;

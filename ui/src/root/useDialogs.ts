// The root's own boxes over the window: a choice to confirm, a context menu, the colour rules, the rename bar, the
// settings, the folder cleanup, the first steps card shown again, and the masking and compliance dialogs.
import { useCallback, useState, useSyncExternalStore } from "react";
import { run } from "../commands/call";
import type { Choice } from "../components/ChoiceDialog";
import type { MenuItem } from "../components/ContextMenu";
import type { SettingsTab } from "../settings/SettingsDialog";

// One value that only the component showing it draws again for: a dialog opened and closed this way leaves the
// root, and everything it draws, as it was.
export interface Slot<T> {
  get(): T;
  set(v: T): void;
  subscribe(heard: () => void): () => void;
}

function slotOf<T>(first: T): Slot<T> {
  let value = first;
  const hearers = new Set<() => void>();
  return {
    get: () => value,
    set(v) {
      value = v;
      hearers.forEach((h) => h());
    },
    subscribe(heard) {
      hearers.add(heard);
      return () => void hearers.delete(heard);
    },
  };
}

export function useSlot<T>(slot: Slot<T>): T {
  return useSyncExternalStore(slot.subscribe, slot.get);
}

export function useDialogs() {
  const [choice, setChoice] = useState<{ title: string; body: string; actions: Choice[] } | null>(null);
  const [menu, setMenu] = useState<{ x: number; y: number; items: readonly MenuItem[]; seq: number } | null>(null);
  const [colourCol, setColourCol] = useState<string | null>(null);
  const [renameCol, setRenameCol] = useState<string | null>(null);
  const [settingsTab, setSettingsTab] = useState<SettingsTab | null>(null);
  const [copiesCleared, setCopiesCleared] = useState(0);
  const [firstStepsKey, setFirstStepsKey] = useState(0);
  const [batchOpen, setBatchOpen] = useState(false);
  // The masking dialog's scan, asked for at the click so it runs while the dialog first draws.
  const [maskScan] = useState(() => slotOf<Promise<unknown> | null>(null));
  const [complianceOpen, setComplianceOpen] = useState(false);

  const confirm = useCallback((c: { title: string; body: string; actions: Choice[] }) => setChoice(c), []);
  // Each opening is a new menu, so it takes the focus again even at the same place.
  const openContextMenu = useCallback(
    (x: number, y: number, items: readonly MenuItem[]) => setMenu((m) => ({ x, y, items, seq: (m?.seq ?? 0) + 1 })),
    [],
  );
  const openColourRules = useCallback((col: string) => setColourCol(col), []);
  const openRename = useCallback((col: string) => setRenameCol(col), []);
  const openMask = useCallback(() => {
    const scan = run("scan_pii");
    scan.catch(() => undefined);
    maskScan.set(scan);
  }, [maskScan]);
  const closeMask = useCallback(() => maskScan.set(null), [maskScan]);

  return {
    choice, setChoice, menu, setMenu, colourCol, setColourCol, renameCol, setRenameCol, settingsTab, setSettingsTab,
    copiesCleared, setCopiesCleared, firstStepsKey, setFirstStepsKey, batchOpen, setBatchOpen, confirm, openContextMenu, openColourRules,
    openRename, maskScan, openMask, closeMask, complianceOpen, setComplianceOpen,
  };
}
export type Dialogs = ReturnType<typeof useDialogs>;

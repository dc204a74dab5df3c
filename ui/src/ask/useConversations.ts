// One conversation per open tab, by tab id, for the length of the run; a closed tab's goes with it.
import { useCallback, useEffect, useRef, useState } from "react";
import type { SetTurns } from "./AskBox";
import type { Turn } from "./conversation";

const NONE: readonly Turn[] = [];

// `tabIds` is null until the first status, which says nothing about which tabs are gone.
export function useConversations(tabIds: readonly number[] | null, tabId: number) {
  const [all, setAll] = useState<ReadonlyMap<number, Turn[]>>(() => new Map());
  const live = useRef<Set<number> | null>(null);
  const key = tabIds?.join(",") ?? null;
  useEffect(() => {
    if (tabIds === null) return;
    const keep = new Set(tabIds);
    live.current = keep;
    setAll((m) => ([...m.keys()].every((k) => keep.has(k)) ? m : new Map([...m].filter(([k]) => keep.has(k)))));
    // The ids are read through their text, so a new list of the same tabs is no change.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  // A reply that comes back after its tab was closed has nowhere to go.
  const setTurns = useCallback<SetTurns>(
    (update) =>
      setAll((m) => (live.current && !live.current.has(tabId) ? m : new Map(m).set(tabId, update(m.get(tabId) ?? [])))),
    [tabId],
  );
  return { turns: all.get(tabId) ?? NONE, setTurns };
}

// A few blocks of each tab's previous view, so that coming back to a tab or a step shows rows at once.
import { BlockCache, type Row } from "./blockCache";
import { BLOCK, STALE_CAPACITY, STALE_TABS } from "./metrics";

export interface StaleEntry {
  viewId: number;
  cache: BlockCache;
}

export class StaleBlocks {
  private readonly entries = new Map<string, StaleEntry>();

  // Stores the entry as the newest; the oldest tabs go first beyond STALE_TABS.
  remember(tabKey: string, viewId: number, cache: BlockCache): void {
    this.entries.delete(tabKey);
    this.entries.set(tabKey, { viewId, cache });
    while (this.entries.size > STALE_TABS) this.entries.delete(this.entries.keys().next().value as string);
  }

  get(tabKey: string): StaleEntry | null {
    return this.entries.get(tabKey) ?? null;
  }

  keys(): string[] {
    return [...this.entries.keys()];
  }

  clear(): void {
    this.entries.clear();
  }
}

// Block 0, the top's block and the one after it, from the fresh cache or else from the earlier stale rows.
export function keepOnScreen(
  top: number,
  fresh: BlockCache,
  earlier: StaleEntry | null,
): BlockCache {
  const keep = new BlockCache(STALE_CAPACITY);
  const topBlock = Math.floor(top / BLOCK);
  for (const b of new Set([0, topBlock, topBlock + 1])) {
    const rows: Row[] | undefined = fresh.peek(b) ?? earlier?.cache.peek(b);
    if (rows) keep.set(b, rows);
  }
  return keep;
}

// Row blocks by block number, least recently used first out once more than the capacity are stored.
export interface Row {
  rid: number;
  cells: string[];
}

export class BlockCache {
  private readonly blocks = new Map<number, Row[]>();

  constructor(readonly capacity: number) {}

  has(block: number): boolean {
    return this.blocks.has(block);
  }

  // Makes the block the most recently used.
  get(block: number): Row[] | undefined {
    const rows = this.blocks.get(block);
    if (rows !== undefined) {
      this.blocks.delete(block);
      this.blocks.set(block, rows);
    }
    return rows;
  }

  // Reads without touching the order, for work that must not keep blocks alive.
  peek(block: number): Row[] | undefined {
    return this.blocks.get(block);
  }

  set(block: number, rows: Row[]): void {
    this.blocks.delete(block);
    this.blocks.set(block, rows);
    while (this.blocks.size > this.capacity) {
      const oldest = this.blocks.keys().next().value as number;
      this.blocks.delete(oldest);
    }
  }

  clear(): void {
    this.blocks.clear();
  }

  // Oldest first.
  keys(): number[] {
    return [...this.blocks.keys()];
  }

  size(): number {
    return this.blocks.size;
  }
}

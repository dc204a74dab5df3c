// Per-file view preferences in local storage. Storage that cannot be read gives defaults; a failed write keeps
// the values in memory for the run.
export interface FilePrefs {
  widths?: Record<string, number>;
  frozen?: number;
  totals?: { cols: string[]; agg: string } | null;
}

const LAYOUT = "zarnu.layout";
// Beyond this many files the least recently used are dropped, or the storage quota fills and every later write
// fails.
export const LAYOUT_FILES = 200;

function readJson(storage: Storage | undefined, key: string): Record<string, unknown> {
  try {
    const text = storage?.getItem(key);
    const v: unknown = text ? JSON.parse(text) : {};
    return v !== null && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

export function storage(): Storage | undefined {
  try {
    return typeof localStorage === "undefined" ? undefined : localStorage;
  } catch {
    return undefined;
  }
}

export class Layout {
  private files: Record<string, FilePrefs>;
  constructor(private readonly store: Storage | undefined = storage()) {
    this.files = readJson(store, LAYOUT) as Record<string, FilePrefs>;
  }

  get(file: string): FilePrefs {
    return (file && Object.hasOwn(this.files, file) ? this.files[file] : undefined) ?? {};
  }

  // Merges one field into the file's record, which becomes the most recently used, and writes the whole object.
  set<K extends keyof FilePrefs>(file: string, key: K, value: FilePrefs[K]): void {
    if (file) this.put(file, { ...this.get(file), [key]: value });
  }

  // Using a file's record moves it to the end, so the least recently used go first.
  touch(file: string): void {
    if (file && Object.hasOwn(this.files, file) && Object.keys(this.files).at(-1) !== file) this.put(file, this.get(file));
  }

  private put(file: string, record: FilePrefs): void {
    const { [file]: _, ...rest } = this.files;
    const names = Object.keys(rest);
    const keep = names.slice(Math.max(0, names.length - (LAYOUT_FILES - 1)));
    this.files = Object.fromEntries([...keep.map((n) => [n, rest[n]!] as const), [file, record] as const]);
    try {
      this.store?.setItem(LAYOUT, JSON.stringify(this.files));
    } catch {
      // full or unavailable: kept in memory
    }
  }
}

export function readFlag(key: string, store: Storage | undefined = storage()): boolean {
  try {
    return store?.getItem(key) === "1";
  } catch {
    return false;
  }
}

export function writeItem(key: string, value: string | null, store: Storage | undefined = storage()): void {
  try {
    if (value === null) store?.removeItem(key);
    else store?.setItem(key, value);
  } catch {
    // ignored
  }
}

// Number formats: file key to {column to format id}; "plain" removes the column's entry.
const NUMFMT = "zarnu.numfmt";

export function readNumberFormats(file: string, store: Storage | undefined = storage()): Record<string, string> {
  const all = readJson(store, NUMFMT);
  const own = file && Object.hasOwn(all, file) ? all[file] : undefined;
  return own !== null && typeof own === "object" ? (own as Record<string, string>) : {};
}

export function writeNumberFormat(file: string, col: string, format: string, store: Storage | undefined = storage()): void {
  if (!file) return;
  const all = readJson(store, NUMFMT) as Record<string, Record<string, string>>;
  const own = { ...(all[file] ?? {}) };
  if (format === "plain") delete own[col];
  else own[col] = format;
  all[file] = own;
  writeItem(NUMFMT, JSON.stringify(all), store);
}

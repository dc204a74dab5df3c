// The separators a column can be split on, the names of the new columns and the split's sentence; the ask box's
// preview cards use the same.

export const SPLIT_SEPARATORS = [
  { sep: ", ", label: "comma" },
  { sep: " ", label: "space" },
  { sep: "; ", label: "semicolon" },
  { sep: "\t", label: "tab" },
  { sep: "|", label: "pipe" },
  { sep: "-", label: "dash" },
] as const;

export const DEFAULT_SEPARATOR = ", ";

// The separator menu: a handed separator that is none of the list comes first as "custom".
export function separatorOptions(current: string): Array<{ sep: string; label: string }> {
  const known = SPLIT_SEPARATORS.some((s) => s.sep === current);
  return [...(known || current === "" ? [] : [{ sep: current, label: "custom" }]), ...SPLIT_SEPARATORS];
}

// "{col} {i}" for each part; a name already taken, by a column or an earlier new name in any letter case (the
// engine binds names without regard to case), becomes "{col} {i} ({k})" with k from 2.
export function splitColumnNames(col: string, parts: number, existing: readonly string[]): string[] {
  const taken = new Set(existing.map((n) => n.toLowerCase()));
  const names: string[] = [];
  for (let i = 1; i <= parts; i++) {
    let name = `${col} ${i}`;
    for (let k = 2; taken.has(name.toLowerCase()); k++) name = `${col} ${i} (${k})`;
    taken.add(name.toLowerCase());
    names.push(name);
  }
  return names;
}

export interface SplitPreview {
  parts: number;
  sample: string[][];
}

export function canSplit(preview: SplitPreview | null): boolean {
  return preview !== null && preview.parts > 1;
}

export function splitSentence(preview: SplitPreview | null, separator: string): string {
  if (separator === "") return "Pick what to split on";
  if (!preview) return "Looking…";
  if (preview.parts <= 1) return "Nothing to split. That separator is not in this column";
  return `Splits into ${preview.parts} columns`;
}

// The column the panel starts on: the handed one, else the cursor's, else the first.
export function startColumn(columns: readonly string[], handed?: string | null, cursor?: string | null): string {
  if (handed && columns.includes(handed)) return handed;
  if (cursor && columns.includes(cursor)) return cursor;
  return columns[0] ?? "";
}

// The set of a one-of filter: its values joined into the filter's one text with U+0001 between them (values never
// hold it); an empty value stands for blank cells. Filters are matched to columns by the names the grid shows,
// so a renamed column still finds its filter.
import { countText } from "../commands/format";

export const ONE_OF_JOINER = "\u0001";

export interface FilterEntry {
  col: string;
  kind: string;
  value: string;
  shown?: string | undefined;
}

const shownName = (f: FilterEntry) => f.shown || f.col;

export function joinOneOf(values: readonly string[]): string {
  return values.join(ONE_OF_JOINER);
}

export function splitOneOf(value: string): string[] {
  return value.split(ONE_OF_JOINER);
}

// The position of the column's first one-of filter, or null.
export function oneOfIndex(filters: readonly FilterEntry[], col: string): number | null {
  const i = filters.findIndex((f) => f.kind === "one_of" && shownName(f) === col);
  return i < 0 ? null : i;
}

// The values the column's one-of filter keeps, or none.
export function oneOfValues(filters: readonly FilterEntry[], col: string): string[] {
  const i = oneOfIndex(filters, col);
  return i === null ? [] : splitOneOf(filters[i]!.value);
}

// The one picked value when exactly one is picked.
export function singlePick(filters: readonly FilterEntry[], col: string): string | null {
  const values = oneOfValues(filters, col);
  return values.length === 1 ? values[0]! : null;
}

export const BLANK_VALUE = "(blank)";

// The short text of a set, for chips and step labels: "North, South and 2 more".
export function oneOfText(value: string): string {
  const values = splitOneOf(value).map((v) => (v === "" ? BLANK_VALUE : v));
  if (values.length <= 3) return values.join(", ");
  return `${values.slice(0, 2).join(", ")} and ${countText(values.length - 2)} more`;
}

// The value list popup's ticks: the ticked values in the order they entered the set.
export function firstTicks(listed: readonly string[], picked: readonly string[]): string[] {
  return picked.length > 0 ? [...picked] : [...listed];
}

// The listed values holding the trimmed search text, ignoring case.
export function shownValues(listed: readonly string[], search: string): string[] {
  const needle = search.trim().toLowerCase();
  return needle === "" ? [...listed] : listed.filter((v) => v.toLowerCase().includes(needle));
}

// The first row: unticks every shown value when all are ticked, else ticks them all; hidden ones keep their state.
export function toggleShown(ticked: readonly string[], shown: readonly string[]): string[] {
  const set = new Set(ticked);
  if (shown.every((v) => set.has(v))) {
    const drop = new Set(shown);
    return ticked.filter((v) => !drop.has(v));
  }
  return [...ticked, ...shown.filter((v) => !set.has(v))];
}

export function toggleOne(ticked: readonly string[], value: string): string[] {
  return ticked.includes(value) ? ticked.filter((v) => v !== value) : [...ticked, value];
}

// The sentence a screen reader gives for a chart: its parts (the first ten) and its note.
import { chartNumber } from "./primitives";
import type { Scene } from "./scene";

const SHOWN = 10;

export function chartDescription(scene: Pick<Scene, "keys" | "note">): string {
  const note = scene.note ? `. ${scene.note}` : "";
  const n = scene.keys.length;
  if (n === 0) return `Chart${note}`;
  const named = (label: string) => (label === "" ? "blank" : label);
  const parts = scene.keys.slice(0, SHOWN).map((k) => {
    const where = k.col === null ? named(k.row) : `${named(k.row)}, ${named(k.col)}`;
    return `${where}: ${k.value === null ? "no value" : chartNumber(k.value)}`;
  });
  const more = n > SHOWN ? `; and ${n - SHOWN} more` : "";
  return `Chart with ${n} part${n === 1 ? "" : "s"}. ${parts.join("; ")}${more}${note}`;
}

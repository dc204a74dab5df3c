// Scoring and ranking of the palette's entries against a typed query.

export interface PaletteCommand {
  id: string;
  group: string;
  title: string;
  hint?: string;
  disabled: boolean;
  run: () => void;
}

export interface Ranked {
  command: PaletteCommand;
  hits: number[]; // positions in the search text
  score: number;
}

export function searchText(c: { group: string; title: string }): string {
  return `${c.group}: ${c.title}`;
}

const wordStart = (t: string, i: number) => i === 0 || t[i - 1] === " " || t[i - 1] === ":";

export function matchScore(query: string, text: string): { score: number; hits: number[] } | null {
  const q0 = query.trim().toLowerCase();
  const t = text.toLowerCase();
  if (q0 === "") return { score: 0, hits: [] };
  const words = q0.split(/\s+/);
  let score = 0;
  const hits = new Set<number>();
  let all = true;
  for (const w of words) {
    const at = t.indexOf(w);
    if (at < 0) {
      all = false;
      break;
    }
    for (let i = 0; i < w.length; i++) hits.add(at + i);
    score += 10 + w.length + (wordStart(t, at) ? 5 : 0) - Math.min(at, 20) / 20;
  }
  if (all) return { score, hits: [...hits].sort((a, b) => a - b) };

  const q = words.join("");
  // Initials: each character of the query begins a word, in order.
  if (q.length >= 2) {
    const taken: number[] = [];
    for (let i = 0; i < t.length && taken.length < q.length; i++) {
      if (wordStart(t, i) && t[i] === q[taken.length]) taken.push(i);
    }
    if (taken.length === q.length) return { score: 5, hits: taken };
  }
  // Inside one word: the query's characters in order within a single word.
  for (let i = 0; i < t.length; i++) {
    if (!wordStart(t, i) || t[i] !== q[0]) continue;
    const taken: number[] = [];
    for (let j = i; j < t.length && t[j] !== " " && taken.length < q.length; j++) {
      if (t[j] === q[taken.length]) taken.push(j);
    }
    if (taken.length === q.length) return { score: 3, hits: taken };
  }
  return null;
}

export interface RankExtras {
  columns?: readonly string[] | null; // only while a file is open and queryable
  cursor?: { row: number; col: number } | null;
  goToCell?: (row: number, col: number) => void;
  findText?: (text: string) => void;
}

export function rankCommands(commands: readonly PaletteCommand[], query: string, extras: RankExtras = {}): Ranked[] {
  const ranked: Ranked[] = [];
  commands.forEach((command, index) => {
    const m = matchScore(query, searchText(command));
    if (m) ranked.push({ command, hits: m.hits, score: m.score - 0.001 * index });
  });
  ranked.sort((a, b) => b.score - a.score);
  const q = query.trim();
  if (q === "") return ranked;

  const more: Ranked[] = [];
  const lower = q.toLowerCase();
  const { columns, goToCell, findText, cursor } = extras;
  if (columns && goToCell) {
    let n = 0;
    columns.forEach((name, index) => {
      if (n >= 5 || !name.toLowerCase().includes(lower)) return;
      n++;
      const row = cursor ? cursor.row : 0;
      more.push({
        command: {
          id: `col-${index}`,
          group: "Go to",
          title: `Column ${name}`,
          disabled: false,
          run: () => goToCell(row, index),
        },
        hits: [],
        score: 0,
      });
    });
  }
  if (columns && findText) {
    more.push({
      command: {
        id: "find-q",
        group: "Find",
        title: `Find “${q}” in the sheet`,
        disabled: false,
        run: () => findText(q),
      },
      hits: [],
      score: 0,
    });
  }
  const whole = ranked.some((r) => searchText(r.command).toLowerCase().includes(lower));
  return whole ? [...ranked, ...more] : [...more, ...ranked];
}

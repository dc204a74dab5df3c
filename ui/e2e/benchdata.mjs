// The generated file the window's benchmarks share: ROWS rows of 8 columns (numbers, repeated words, codes and
// dates), made once under ZARNU_BENCH_DATA (../build/bench-data) and kept for later runs.
import { createWriteStream, existsSync } from "node:fs";
import { once } from "node:events";
import { mkdir, rename } from "node:fs/promises";
import { dirname, join, resolve } from "node:path";

const DATA = resolve(process.env.ZARNU_BENCH_DATA ?? "../build/bench-data");
const WORDS = ["amber", "birch", "cedar", "delta", "ember", "fjord", "grove", "heath", "inlet", "juniper"];

// The file's path, written first when it is not there yet.
export async function benchCsv(rows) {
  const file = join(DATA, `grid-${rows}.csv`);
  if (existsSync(file)) return file;
  await mkdir(dirname(file), { recursive: true });
  const part = `${file}.part`;
  const out = createWriteStream(part);
  out.write("id,name,city,amount,qty,code,day,note\n");
  for (let start = 0; start < rows; start += 50_000) {
    const lines = [];
    for (let i = start; i < Math.min(rows, start + 50_000); i++) {
      const h = (i * 2654435761) >>> 0;
      lines.push(
        `${i + 1},${WORDS[h % 10]}-${h % 99991},${WORDS[(h >>> 8) % 10]},${(h % 100000) / 100},${h % 97},` +
          `K${String(h % 100000).padStart(5, "0")},2024-${String((h % 12) + 1).padStart(2, "0")}-${String((h % 28) + 1).padStart(2, "0")},n${h % 7}`,
      );
    }
    if (!out.write(lines.join("\n") + "\n")) await once(out, "drain");
  }
  out.end();
  await once(out, "finish");
  await rename(part, file);
  return file;
}

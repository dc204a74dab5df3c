import { readFileSync, readdirSync } from "node:fs";
import { join, normalize, relative } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const ui = fileURLToPath(new URL("../../", import.meta.url));
const src = join(ui, "src");

function filesUnder(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? filesUnder(join(dir, e.name)) : /\.tsx?$/.test(e.name) ? [join(dir, e.name)] : [],
  );
}

// Every relative import of each source file, as paths under src without extension.
const sources = filesUnder(src).map((file) => {
  const text = readFileSync(file, "utf8");
  const from = relative(src, file);
  const imports = [...text.matchAll(/^(?:import|export)\s[^;]*?from\s+"(\.[^"]+)";/gm)].map((m) =>
    normalize(join(from, "..", m[1]!)),
  );
  return { from, text, imports };
});

const folderOf = (path: string) => (path.includes("/") ? path.split("/")[0]! : null);

describe("the interface's source layout", () => {
  it("lets only the entry import the root component", () => {
    const importers = sources.filter((s) => s.imports.includes("AppRoot")).map((s) => s.from);
    expect(importers).toEqual(["main.tsx"]);
  });

  it("reaches the back end's channel only from the shell and the command module", () => {
    const callers = sources
      .filter((s) => s.text.includes("callCommandRaw"))
      .map((s) => s.from)
      .filter((f) => f !== "shell.ts" && !f.startsWith("commands/"));
    expect(callers).toEqual([]);
  });

  it("has no two folders importing each other", () => {
    const edges = new Map<string, Set<string>>();
    for (const s of sources) {
      const a = folderOf(s.from);
      if (!a) continue;
      for (const target of s.imports) {
        const b = folderOf(target);
        if (b && b !== a) edges.set(a, (edges.get(a) ?? new Set()).add(b));
      }
    }
    const both = [...edges].flatMap(([a, to]) => [...to].filter((b) => a < b && edges.get(b)?.has(a)).map((b) => `${a} <-> ${b}`));
    expect(both).toEqual([]);
  });

  it("names every test file in lower case words joined by hyphens", () => {
    const names = [...readdirSync(join(ui, "test/unit")), ...readdirSync(join(ui, "e2e"))].filter((n) =>
      /\.(test|bench)\./.test(n),
    );
    expect(names.filter((n) => !/^[a-z]+(-[a-z]+)*\.(test|bench)\.(ts|tsx|mjs)$/.test(n))).toEqual([]);
  });
});

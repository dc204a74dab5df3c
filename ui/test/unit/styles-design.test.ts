import { existsSync, readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { commandModifier } from "../../src/platform";
import { TONES } from "../../src/tones";
import config from "../../vite.config";

const here = (p: string) => fileURLToPath(new URL(p, import.meta.url));

function customProperties(css: string): Map<string, string> {
  const out = new Map<string, string>();
  for (const m of css.matchAll(/(--[\w-]+)\s*:\s*([^;]+);/g)) out.set(m[1]!, m[2]!.trim());
  return out;
}

describe("design tokens", () => {
  const tokens = customProperties(readFileSync(here("../../src/styles/tokens.css"), "utf8"));

  it("gives every tone the pair the colour table holds, and a class that uses it", () => {
    const css = readFileSync(here("../../src/styles/tokens.css"), "utf8");
    for (const tone of TONES) {
      expect(tokens.get(`--hl-${tone.name}-bg`), tone.name).toBe(tone.bg);
      expect(tokens.get(`--hl-${tone.name}-ink`), tone.name).toBe(tone.ink);
      expect(css).toContain(`.hl-${tone.name} { --hl-bg: var(--hl-${tone.name}-bg); --hl-ink: var(--hl-${tone.name}-ink); }`);
    }
    expect(TONES.map((t) => t.label)).toEqual([
      "Red", "Orange", "Yellow", "Green", "Teal", "Blue", "Purple", "Pink", "Brown", "Grey",
    ]);
  });

  // A rule left open swallows every rule after it, which the page then draws without its looks.
  it("closes every rule it opens", () => {
    for (const p of ["../../src/styles/tokens.css", "../../src/styles/app.css"]) {
      const css = readFileSync(here(p), "utf8").replace(/\/\*[\s\S]*?\*\//g, "");
      let depth = 0;
      let opened = 0;
      css.split("\n").forEach((line, i) => {
        for (const ch of line) {
          if (ch === "{") {
            // A rule opened inside another plain rule is a rule left open, not nesting this sheet uses.
            if (depth === 1 && !/^\s*@/.test(css.split("\n")[opened] ?? "")) expect.fail(`${p}:${i + 1} opens a rule inside the one at line ${opened + 1}`);
            if (depth === 0) opened = i;
            depth++;
          } else if (ch === "}") depth--;
        }
      });
      expect(depth, p).toBe(0);
    }
  });

  it("uses only tokens that are defined", () => {
    const sheets = ["../../src/styles/tokens.css", "../../src/styles/app.css"].map((p) => readFileSync(here(p), "utf8"));
    const used = new Set(sheets.flatMap((s) => [...s.matchAll(/var\((--[\w-]+)\)/g)].map((m) => m[1]!)));
    const local = new Set(["--hl-bg", "--hl-ink"]);
    const missing = [...used].filter((name) => !tokens.has(name) && !local.has(name));
    expect(missing).toEqual([]);
  });

  // A rule left open (a merge that drops its end) makes every later rule nested inside it, and none applies.
  it("closes every rule it opens", () => {
    for (const p of ["../../src/styles/tokens.css", "../../src/styles/app.css"]) {
      const css = readFileSync(here(p), "utf8").replace(/\/\*[\s\S]*?\*\//g, "").replace(/"[^"]*"|'[^']*'/g, "");
      let depth = 0;
      let lowest = 0;
      for (const ch of css) {
        if (ch === "{") depth++;
        else if (ch === "}") lowest = Math.min(lowest, --depth);
      }
      expect({ sheet: p, depth, lowest }).toEqual({ sheet: p, depth: 0, lowest: 0 });
    }
  });
});

describe("built page", () => {
  it("has no inline script, which the window's policy would refuse", () => {
    const file = here("../../dist/index.html");
    expect(existsSync(file), "build the interface first").toBe(true);
    const html = readFileSync(file, "utf8");
    const scripts = [...html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/g)];
    expect(scripts.length).toBeGreaterThan(0);
    for (const [, attrs, body] of scripts) {
      expect(attrs).toMatch(/\bsrc="\.\/assets\//);
      expect(body!.trim()).toBe("");
    }
    expect(html).not.toMatch(/\son\w+=/i);
  });
});

describe("development server", () => {
  it("serves its pages under the window's development policy", () => {
    expect(config.server?.port).toBe(5173);
    expect(config.server?.headers?.["Content-Security-Policy"]).toBe(
      "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; " +
        "img-src 'self' data: blob:; connect-src ipc: zarnu://app http://localhost:5173 ws://localhost:5173; " +
        "object-src 'none'; base-uri 'none'",
    );
  });
});

describe("commandModifier", () => {
  it.each([
    ["MacIntel", "⌘"],
    ["Linux x86_64", "Ctrl+"],
    ["Win32", "Ctrl+"],
    ["", "Ctrl+"],
  ])("%s", (platform, expected) => {
    expect(commandModifier(platform)).toBe(expected);
  });
});

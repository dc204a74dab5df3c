import { describe, expect, it } from "vitest";
import { importNotes, saveNotes } from "../../src/menus/notes";

// A back end that answers from a script and records every call.
function backEnd(answers: Record<string, unknown[]>) {
  const calls: Array<[string, unknown]> = [];
  const call = async (name: string, args?: Record<string, unknown>) => {
    calls.push([name, args]);
    const queue = answers[name] ?? [];
    const next = queue.shift();
    if (next instanceof Error) throw next.message;
    return next;
  };
  return { calls, call };
}

describe("notes files", () => {
  it("imports a text file after the notes with exactly one empty line, and remembers it", async () => {
    const { calls, call } = backEnd({ pick_open: ["/home/a/todo.md"], load_notes: ["\n  check totals\n\n"] });
    expect(await importNotes(call, "call Dana\n\n\n")).toEqual({ text: "call Dana\n\ncheck totals", path: "/home/a/todo.md" });
    expect(calls).toEqual([
      ["pick_open", { options: { filters: [{ name: "Text", extensions: ["txt", "md", "text"] }] } }],
      ["load_notes", { path: "/home/a/todo.md" }],
    ]);
  });

  it("imports nothing when the picker is cancelled, and passes a read failure on", async () => {
    const { calls, call } = backEnd({ pick_open: [null, "/x.txt"], load_notes: [new Error("That file could not be read.")] });
    expect(await importNotes(call, "kept")).toBeNull();
    expect(calls.map((c) => c[0])).toEqual(["pick_open"]);
    await expect(importNotes(call, "kept")).rejects.toBe("That file could not be read.");
  });

  it("asks for a file once, then writes there without asking", async () => {
    const { calls, call } = backEnd({ pick_save: ["/home/a/notes.txt"], save_notes: [null, null] });
    const first = await saveNotes(call, "", "one");
    expect(first).toBe("/home/a/notes.txt");
    expect(await saveNotes(call, first!, "two")).toBe("/home/a/notes.txt");
    expect(calls).toEqual([
      ["pick_save", { options: { defaultPath: "notes.txt", filters: [{ name: "Text", extensions: ["txt"] }] } }],
      ["save_notes", { dest: "/home/a/notes.txt", text: "one" }],
      ["save_notes", { dest: "/home/a/notes.txt", text: "two" }],
    ]);
  });

  it("writes nothing when the save picker is cancelled", async () => {
    const { calls, call } = backEnd({ pick_save: [null] });
    expect(await saveNotes(call, "", "text")).toBeNull();
    expect(calls.map((c) => c[0])).toEqual(["pick_save"]);
  });
});

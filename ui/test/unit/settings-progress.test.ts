import { describe, expect, it } from "vitest";
import { updateProgressText } from "../../src/settings/progress";

describe("update progress", () => {
  it.each([
    [{ running: true, installing: true, done: 5, total: 10 }, "Replacing the app. It restarts by itself when this finishes."],
    [{ running: true, done: 30_000_000, total: 120_000_000 }, "Downloading 25%, 30 MB of 120 MB. You can keep working while it runs."],
    [{ running: true, done: 130_000_000, total: 120_000_000 }, "Downloading 100%, 130 MB of 120 MB. You can keep working while it runs."],
    [{ running: true, done: 2_600_000, total: 0 }, "Downloading, 3 MB so far."],
  ])("%j reads %s", (p, text) => {
    expect(updateProgressText(p)).toBe(text);
  });
});

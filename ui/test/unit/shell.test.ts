import { describe, expect, it } from "vitest";
import { NO_SHELL, callCommandRaw, type Shell } from "../../src/shell";

function recording(answer: (name: string) => Promise<unknown>) {
  const calls: Array<[string, Record<string, unknown>]> = [];
  const channel: Shell = {
    invoke(name, args) {
      calls.push([name, args]);
      return answer(name);
    },
  };
  return { calls, channel };
}

describe("callCommandRaw", () => {
  it("passes the name and arguments unchanged, an empty object when none are given", async () => {
    const { calls, channel } = recording(async () => "2.0.1");
    await expect(callCommandRaw("app_version", undefined, channel)).resolves.toBe("2.0.1");
    await callCommandRaw("fetch_rows", { start: 0, count: 256 }, channel);
    expect(calls).toEqual([
      ["app_version", {}],
      ["fetch_rows", { start: 0, count: 256 }],
    ]);
  });

  it("passes a rejection on as it came", async () => {
    const error = { message: "not a text" };
    const { channel } = recording(async (name) => {
      throw name === "a" ? "Command a not found" : error;
    });
    await expect(callCommandRaw("a", {}, channel)).rejects.toBe("Command a not found");
    await expect(callCommandRaw("b", {}, channel)).rejects.toBe(error);
  });

  it("rejects when there is no window to talk to", async () => {
    await expect(callCommandRaw("app_version", {}, undefined)).rejects.toBe(NO_SHELL);
  });
});

// @vitest-environment happy-dom
import { act } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { takeFirstRows } from "../../src/grid/firstRows";
import { useStatusPoll, type StatusPoll } from "../../src/root/useStatus";
import type { Shell } from "../../src/shell";
import { root, until } from "./page";

const tab = (id: number, current: number) => ({ id, name: `t${id}`, path: "", stale: false, rows: 2, active: true, steps: 0, current });
const statusOf = (id: number, current: number) => ({ headers: ["a"], tabs: [tab(id, current)], current, view_state: "ready" });
const rows = { rows: [{ rid: 1, cells: ["x"] }, { rid: 2, cells: ["y"] }] };

// Every call is held until the test answers it, so what was sent before any reply shows.
let held: Array<{ name: string; args: Record<string, unknown>; answer: (v: unknown) => void }>;
let poll: StatusPoll;
function Probe() {
  poll = useStatusPoll();
  return null;
}
const answer = (name: string, value: unknown) => {
  const i = held.findIndex((c) => c.name === name);
  expect(i, `a ${name} call is waiting`).toBeGreaterThanOrEqual(0);
  held.splice(i, 1)[0]!.answer(value);
};

beforeEach(async () => {
  held = [];
  const shell: Shell = { invoke: (name, args) => new Promise((answer) => held.push({ name, args, answer })) };
  Object.defineProperty(window, "__zarnu", { value: shell, configurable: true });
  act(() => root.render(<Probe />));
  // The first poll: the headers come with their first rows, read after the status.
  await act(async () => answer("status", statusOf(1, 1)));
  await until(() => held.some((c) => c.name === "fetch_rows"), "the first rows");
  await act(async () => answer("fetch_rows", rows));
  await until(() => poll.status !== null, "the first status");
  takeFirstRows("", -1);
});

describe("a refresh", () => {
  it("asks the first block beside the status, and the new tab's drawing takes it", async () => {
    const version = poll.dataVersion;
    const generation = poll.viewGeneration;
    let done = false;
    act(() => void poll.refresh().then(() => (done = true)));
    expect(held.map((c) => [c.name, c.args])).toEqual([
      ["fetch_rows", { start: 0, count: 256 }],
      ["status", {}],
    ]);
    await act(async () => answer("status", statusOf(2, 7)));
    await act(async () => answer("fetch_rows", rows));
    await until(() => done, "the refresh");
    expect([poll.dataVersion > version, poll.viewGeneration, poll.status?.current]).toEqual([true, generation + 1, 7]);
    expect(takeFirstRows("2", 7)?.map((r) => r.cells[0])).toEqual(["x", "y"]);
  });

  it("that keeps the place asks the status alone, and still raises the data version", async () => {
    const version = poll.dataVersion;
    let done = false;
    act(() => void poll.refresh(true).then(() => (done = true)));
    expect(held.map((c) => c.name)).toEqual(["status"]);
    await act(async () => answer("status", statusOf(1, 1)));
    await until(() => done, "the refresh");
    expect(poll.dataVersion).toBe(version + 1);
    expect(takeFirstRows("1", 1)).toBeNull();
  });

  it("sent while a poll is out waits for it, then asks its own status with the rows", async () => {
    act(() => void poll.poll());
    let done = false;
    act(() => void poll.refresh().then(() => (done = true)));
    expect(held.map((c) => c.name)).toEqual(["status"]);
    await act(async () => answer("status", statusOf(1, 1)));
    await until(() => held.length === 2, "the refresh's own calls");
    expect(held.map((c) => c.name).sort()).toEqual(["fetch_rows", "status"]);
    await act(async () => answer("fetch_rows", { rows: [] }));
    await act(async () => answer("status", statusOf(1, 2)));
    await until(() => done, "the refresh");
    // An empty page (a view still building) keeps nothing: the grid reads its rows itself.
    expect(takeFirstRows("1", 2)).toBeNull();
  });

  it("with a step's reply that brought its view draws it at once, with what goes alongside, and asks nothing", async () => {
    const version = poll.dataVersion;
    const generation = poll.viewGeneration;
    const seen: Array<number | undefined> = [];
    let done = false;
    act(() => {
      void poll
        .refresh(false, { reply: { value: 3, status: statusOf(3, 0), rows }, alongside: () => seen.push(poll.status?.current) })
        .then(() => (done = true));
    });
    await until(() => done, "the refresh");
    expect(held).toEqual([]);
    // Run in the drawing that shows the new status, before it.
    expect(seen).toEqual([1]);
    expect([poll.dataVersion > version, poll.viewGeneration, poll.status?.tabs[0]?.id]).toEqual([true, generation + 1, 3]);
    expect(takeFirstRows("3", 0)?.map((r) => r.cells[0])).toEqual(["x", "y"]);
  });

  it("with a reply that did not bring the view runs what goes alongside, then refreshes as ever", async () => {
    for (const reply of [2, { value: 2, status: statusOf(2, 0) }, { value: 2, rows }]) {
      let alongside = 0;
      let done = false;
      act(() => void poll.refresh(false, { reply, alongside: () => void alongside++ }).then(() => (done = true)));
      expect([alongside, held.map((c) => c.name).sort()]).toEqual([1, ["fetch_rows", "status"]]);
      await act(async () => answer("status", statusOf(2, 0)));
      await act(async () => answer("fetch_rows", rows));
      await until(() => done, "the refresh");
    }
  });
});

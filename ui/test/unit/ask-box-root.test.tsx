// @vitest-environment happy-dom
// The ask box as the root hosts it: opened by the toolbar's Tumo, one conversation per tab, a reply landing on the
// tab it was asked on, and Stop cancelling the assistant's work only.
import { act } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { AppRoot } from "../../src/AppRoot";
import type { Shell } from "../../src/shell";
import { root, until } from "./page";

const tab = (id: number, name: string, active: boolean) => ({
  id, name, path: `/d/${name}`, stale: false, rows: 3, active, steps: 0, current: 0,
});
const statusOf = (tabs: ReturnType<typeof tab>[]) => ({
  file: tabs.find((t) => t.active)?.name ?? "", headers: ["x", "y"], ingest: "done", read_pct: 100, read_eta: "",
  scan_pct: 100, scan_error: null, rejected: 0, rogue: [], cancellable: [], total_rows: 3, view_rows: 3,
  query_mode: true, current: 0, nodes: [{ id: 0, parent: null, label: "Loaded", kind: "load" }], view_state: "ready",
  masked: [], marks: [], paints: [], filters: [], sort: null, export: "", tabs, last_what: "load", last_ms: 9,
  doing_what: "", source_warning: null,
});

let status: unknown;
let sent: Array<[string, Record<string, unknown>]>;
let ask: (args: Record<string, unknown>) => Promise<unknown>;

beforeEach(() => {
  sent = [];
  status = statusOf([tab(1, "a.csv", true), tab(2, "b.csv", false)]);
  ask = (a) => Promise.resolve({ say: `answer to ${a.question}`, ok: true, node: null, chart: null, ui: null, sql: null, table: null });
  localStorage.clear();
  const shell: Shell = {
    invoke(name, args) {
      if (!["status", "settings_get", "fetch_rows"].includes(name)) sent.push([name, args]);
      if (name === "status") return Promise.resolve(status);
      if (name === "ask") return ask(args);
      return Promise.resolve(name === "fetch_rows" ? { rows: [] } : null);
    },
  };
  Object.defineProperty(window, "__zarnu", { value: shell, configurable: true });
});

const q = <T extends HTMLElement = HTMLElement>(sel: string) => document.querySelector<T>(sel);
const questions = () => [...document.querySelectorAll(".ask-q")].map((e) => e.textContent);
const answers = () => [...document.querySelectorAll(".ask-a")].map((e) => e.textContent);

async function start() {
  act(() => root.render(<AppRoot />));
  await until(() => !!q('[data-tb="ask"]') && !q<HTMLButtonElement>('[data-tb="ask"]')!.disabled, "the toolbar");
  await act(async () => q('[data-tb="ask"]')!.click());
  await until(() => !!q(".ask-input") && !q<HTMLInputElement>(".ask-input")!.disabled, "the box");
}
async function submit(text: string) {
  const el = q<HTMLInputElement>(".ask-input")!;
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(el, text);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  });
  await act(async () => q<HTMLFormElement>(".ask-form")!.requestSubmit());
}
async function activate(id: number) {
  status = statusOf([tab(1, "a.csv", id === 1), tab(2, "b.csv", id === 2)]);
  await until(() => q(".ask-file")?.textContent === (id === 1 ? "a.csv" : "b.csv"), `tab ${id}`);
}

describe("the ask box in the root", () => {
  it("keeps one conversation per tab, and a reply lands on the tab it was asked on", async () => {
    await start();
    expect(sent.map(([n]) => n)).toContain("warm_assistant");
    await submit("one");
    await until(() => answers()[0] === "answer to one", "the first answer");
    await activate(2);
    expect(questions()).toEqual([]);
    let answer!: (v: unknown) => void;
    ask = () => new Promise((ok) => (answer = ok));
    await submit("two");
    await until(() => !!q(".ask-dots"), "the pending turn");
    await activate(1);
    expect(questions()).toEqual(["one"]);
    await act(async () => answer({ say: "late for b", ok: true, node: null, chart: null, ui: null, sql: null, table: null }));
    expect(answers()).toEqual(["answer to one"]);
    await activate(2);
    expect(answers()).toEqual(["late for b"]);
  });

  it("stops the assistant's work only, never every job", async () => {
    ask = () => new Promise(() => undefined);
    await start();
    await submit("slow");
    await until(() => !!q(".ask-dots"), "the pending turn");
    const stop = [...document.querySelectorAll<HTMLButtonElement>(".ask-form button")].find((b) => b.textContent === "Stop")!;
    await act(async () => stop.click());
    await until(() => sent.some(([n]) => n === "cancel"), "the cancel");
    expect(sent.filter(([n]) => n === "cancel").map(([, a]) => a.what)).toEqual(["ask", "tidy"]);
    expect(answers()).toEqual(["Stopped"]);
  });
});

// @vitest-environment happy-dom
import { act, memo, useLayoutEffect } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FIRST_SLICE, useGradual } from "../../src/repeats/gradual";
import { root, until } from "./page";

// A clock that moves only as items draw: each new item costs the page `cost` ms.
let clock = 0;
let cost = 0;
beforeEach(() => {
  clock = 0;
  vi.spyOn(performance, "now").mockImplementation(() => clock);
});
afterEach(() => vi.restoreAllMocks());

const Item = memo(function Item({ i }: { i: number }) {
  clock += cost;
  return <li>{i}</li>;
});

function List({ total, list, drawn }: { total: number; list: unknown; drawn: number[] }) {
  const shown = useGradual(total, list);
  useLayoutEffect(() => {
    if (drawn.at(-1) !== shown) drawn.push(shown);
  });
  return (
    <ul>
      {Array.from({ length: shown }, (_, i) => (
        <Item key={i} i={i} />
      ))}
    </ul>
  );
}

async function drawAll(total: number, each: number) {
  cost = each;
  const drawn: number[] = [];
  await act(async () => root.render(<List total={total} list={{}} drawn={drawn} />));
  await until(() => drawn.at(-1) === total, "the whole list");
  return drawn;
}

describe("useGradual", () => {
  // The page may spend 40 ms on a chunk, its render counted three times over for the style, layout and paint after it.
  it.each([
    { each: 0.05, total: 500, chunks: [FIRST_SLICE, 278, 500] },
    { each: 0.5, total: 80, chunks: [FIRST_SLICE, 38, 64, 80] },
    { each: 20, total: 20, chunks: [FIRST_SLICE, 16, 20] },
  ])("draws the first screenful, then chunks of what fits the budget at $each ms an item", async ({ each, total, chunks }) => {
    expect(await drawAll(total, each)).toEqual(chunks);
  });

  it("sizes the next chunk from the items of the drawing before, not from the first screenful's", async () => {
    cost = 2;
    const drawn: number[] = [];
    await act(async () => root.render(<List total={300} list={{}} drawn={drawn} />));
    // Past the first screenful the items are cheap (a group's table drawn only once it is near the view).
    cost = 0.1;
    await until(() => drawn.at(-1) === 300, "the whole list");
    expect(drawn.slice(0, 3)).toEqual([FIRST_SLICE, FIRST_SLICE + 6, FIRST_SLICE + 6 + 133]);
  });

  it("starts a new list at its first screenful", async () => {
    cost = 0.05;
    const drawn: number[] = [];
    await act(async () => root.render(<List total={100} list={{ a: 1 }} drawn={drawn} />));
    await until(() => drawn.at(-1) === 100, "the first list");
    await act(async () => root.render(<List total={40} list={{ a: 2 }} drawn={drawn} />));
    expect(drawn.at(-1)).toBe(FIRST_SLICE);
    await until(() => drawn.at(-1) === 40, "the second list");
  });
});

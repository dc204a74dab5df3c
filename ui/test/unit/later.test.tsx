// @vitest-environment happy-dom
import { act, useState, type ComponentType } from "react";
import { describe, expect, it } from "vitest";
import { later, loadLater } from "../../src/later";
import { host, root } from "./page";

// A part whose code arrives when the test says so, and the number of times it was asked for.
function held<P extends object>(component: ComponentType<P>) {
  let arrive!: () => void;
  let asked = 0;
  const Part = later<P>(() => {
    asked++;
    return new Promise((ok) => (arrive = () => ok(component)));
  });
  return { Part, arrive: () => arrive(), asked: () => asked };
}

function Counter({ label }: { label: string }) {
  const [n, setN] = useState(0);
  return (
    <button type="button" onClick={() => setN(n + 1)}>
      {label} {n}
    </button>
  );
}

describe("parts loaded after the first paint", () => {
  it("draw nothing before their code is in, then draw with their props and keep their state", async () => {
    const { Part, arrive, asked } = held(Counter);
    act(() => root.render(<div className="around"><Part label="clicks" /></div>));
    expect(host.querySelector(".around")!.innerHTML).toBe("");
    await act(async () => arrive());
    expect(host.textContent).toBe("clicks 0");
    act(() => host.querySelector("button")!.click());
    act(() => root.render(<div className="around"><Part label="taps" /></div>));
    expect(host.textContent).toBe("taps 1");
    expect(asked()).toBe(1);
  });

  it("draw in the same pass once loaded, each asked for once however often it is loaded", async () => {
    const { Part, arrive, asked } = held(Counter);
    const loading = loadLater();
    void loadLater();
    await act(async () => {
      arrive();
      await loading;
    });
    act(() => root.render(<Part label="ready" />));
    expect(host.textContent).toBe("ready 0");
    expect(asked()).toBe(1);
  });
});

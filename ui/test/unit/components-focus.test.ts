// @vitest-environment happy-dom
// The modal focus keeper: which modals show is read from their boxes, so it must read them only once the frame that
// shows a new modal is painted, and never for changes that cannot open, close or hide one.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FocusTrap } from "../../src/components/FocusTrap";

// Lets the page paint and take a turn: an animation frame, then two queued messages.
const painted = () =>
  new Promise<void>((done) =>
    requestAnimationFrame(() => {
      const c = new MessageChannel();
      let hops = 0;
      c.port1.onmessage = () => (++hops < 3 ? c.port2.postMessage(0) : (c.port1.close(), done()));
      c.port2.postMessage(0);
    }),
  );

describe("the modal focus keeper", () => {
  let stop: () => void;
  let reads: ReturnType<typeof vi.fn>;
  beforeEach(() => {
    document.body.innerHTML = '<button id="opener">open</button><div class="sheet"></div>';
    // Boxes are read through getClientRects: every read is counted, and every element has one box.
    reads = vi.fn(() => [{ width: 1, height: 1 }]);
    vi.spyOn(Element.prototype, "getClientRects").mockImplementation(reads as never);
    document.getElementById("opener")!.focus();
    stop = new FocusTrap().start();
    reads.mockClear();
  });
  afterEach(() => {
    stop();
    vi.restoreAllMocks();
  });

  it("focuses a new modal's first control after its first frame, and reads no box in the turn that opened it", async () => {
    const modal = document.createElement("div");
    modal.className = "modal";
    modal.innerHTML = '<div class="dlg-box"><b class="modal-title">Chart</b><button class="close-x">x</button><button id="first">a</button></div>';
    document.body.append(modal);
    await Promise.resolve();
    expect(reads).not.toHaveBeenCalled();
    expect(document.activeElement?.id).toBe("opener");
    await painted();
    expect(document.activeElement?.id).toBe("first");
    expect(modal.getAttribute("role")).toBe("dialog");
    expect(modal.getAttribute("aria-label")).toBe("Chart");

    // Work inside the open modal, or elsewhere on the page, reads no box.
    reads.mockClear();
    const box = modal.querySelector(".dlg-box")!;
    for (let i = 0; i < 50; i++) box.append(Object.assign(document.createElement("span"), { className: `part p${i}` }));
    box.setAttribute("class", "dlg-box wide");
    document.querySelector(".sheet")!.setAttribute("class", "sheet busy");
    await painted();
    expect(reads).not.toHaveBeenCalled();

    // Closing it gives the focus back, once that frame is painted.
    modal.remove();
    await painted();
    expect(document.activeElement?.id).toBe("opener");
  });

  it("gives a new modal the focus at a key pressed before its first frame, and keeps that key from what lies under it", async () => {
    const under = vi.fn();
    const opener = document.getElementById("opener")!;
    opener.addEventListener("keydown", under);
    const modal = document.createElement("div");
    modal.className = "modal";
    modal.innerHTML = '<div class="dlg-box"><input id="field"></div>';
    document.body.append(modal);
    await Promise.resolve();
    const key = (k: string) => opener.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true }));
    expect(key("x")).toBe(false);
    expect(under).not.toHaveBeenCalled();
    expect(document.activeElement?.id).toBe("field");
    // Once it holds the focus, keys go where they are sent.
    key("y");
    expect(under).toHaveBeenCalledTimes(1);
  });

  it("hears of a modal shown or hidden by a change of look on it or on what holds it", async () => {
    const holder = document.createElement("section");
    holder.innerHTML = '<div class="modal"><div class="dlg-box"><input id="field"></div></div>';
    document.body.append(holder);
    await painted();
    expect(document.activeElement?.id).toBe("field");
    (document.activeElement as HTMLElement).blur();
    document.getElementById("opener")!.focus();
    // Hidden: no box, and it is forgotten; shown again, it takes the focus again.
    reads.mockImplementation(() => []);
    holder.setAttribute("hidden", "");
    await painted();
    reads.mockImplementation(() => [{ width: 1, height: 1 }]);
    holder.removeAttribute("hidden");
    await painted();
    expect(document.activeElement?.id).toBe("field");
    // No longer a modal by its class, it is forgotten; a modal again, it takes the focus again.
    const box = holder.firstElementChild!;
    box.setAttribute("class", "panel");
    await painted();
    document.getElementById("opener")!.focus();
    box.setAttribute("class", "modal");
    await painted();
    expect(document.activeElement?.id).toBe("field");
  });
});

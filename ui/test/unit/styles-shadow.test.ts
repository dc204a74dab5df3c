// @vitest-environment happy-dom
// The large shadow's picture: the shadow read as the engine writes it, the picture laid where the blurred shadow
// falls, made once, and the blurred shadow kept wherever the canvas cannot make it.
import { afterEach, describe, expect, it } from "vitest";
import { applyShadowPicture, drawShadowPicture, parseShadow, SHADOW_BOX, SHADOW_SLICES, type CanvasMaker } from "../../src/styles/shadow";

describe("parseShadow", () => {
  it.each([
    ["rgba(20, 30, 50, 0.28) 0px 20px 52px 0px", { color: "rgba(20, 30, 50, 0.28)", dx: 0, dy: 20, blur: 52 }],
    ["0px 20px 52px rgba(20, 30, 50, 0.28)", { color: "rgba(20, 30, 50, 0.28)", dx: 0, dy: 20, blur: 52 }],
    ["#14203280 -4px 6.5px 10px", { color: "#14203280", dx: -4, dy: 6.5, blur: 10 }],
    ["none", null],
    ["rgba(0, 0, 0, 0.1) 0px 1px 2px 0px, rgba(0, 0, 0, 0.2) 0px 4px 8px 0px", null],
    ["rgba(0, 0, 0, 0.1) 0px 1px 2px 0px inset", null],
    ["rgba(0, 0, 0, 0.1) 0px 1px 2px 3px", null],
    ["rgba(0, 0, 0, 0.1) 0px 1px 0px 0px", null],
    ["rgba(0, 0, 0, 0.1) 0px 1em 2px", null],
  ])("%s", (text, want) => {
    expect(parseShadow(text)).toEqual(want);
  });
});

// A canvas that records what is drawn on it.
function fakeCanvas(log: string[], { url = "data:image/png;base64,AAAA", context = true } = {}): CanvasMaker {
  return (w, h) => {
    log.push(`canvas ${w}x${h}`);
    const g = {
      shadowColor: "",
      shadowBlur: 0,
      shadowOffsetX: 0,
      globalCompositeOperation: "source-over",
      scale: (x: number) => log.push(`scale ${x}`),
      beginPath: () => {},
      roundRect: (x: number, y: number, rw: number, rh: number, r: number) =>
        log.push(`${g.globalCompositeOperation} ${x},${y} ${rw}x${rh} r${r} blur ${g.shadowBlur} off ${g.shadowOffsetX} ${g.shadowColor}`),
      fill: () => {},
    };
    return { getContext: () => (context ? g : null), toDataURL: () => url } as unknown as HTMLCanvasElement;
  };
}

describe("drawShadowPicture", () => {
  const shape = { color: "rgba(20, 30, 50, 0.28)", dx: 0, dy: 20, blur: 52, radius: 8 };

  it("lays the picture so that its box's place is the box and its shadow falls the offset away", () => {
    for (const s of [shape, { ...shape, dx: -6, dy: 4, blur: 12, radius: 3 }]) {
      const log: string[] = [];
      const p = drawShadowPicture(s, fakeCanvas(log));
      expect(p).not.toBeNull();
      const side = 2 * p!.slice + 1;
      expect(log[0]).toBe(`canvas ${side}x${side}`);
      const [shadow, cut] = log.filter((l) => / r[\d.]+ /.test(l)).map((l) => l.split(" "));
      const [sx, sy] = shadow![1]!.split(",").map(Number) as [number, number];
      const [cx, cy] = cut![1]!.split(",").map(Number) as [number, number];
      const offset = Number(shadow![7]);
      // The shadow is cast from off the canvas onto it, blurred by the CSS radius.
      expect([sx + offset, sy, shadow![5], shadow![2]]).toEqual([cx + s.dx, cy + s.dy, String(s.blur), cut![2]]);
      expect(cut![0]).toBe("destination-out");
      expect(shadow![3]).toBe(`r${s.radius}`);
      // The outset puts the picture's box on the box: its top and left edges, and the rest of the picture beyond it.
      const box = Number(cut![2]!.split("x")[0]);
      expect(p!.outset).toEqual([cy, side - cx - box, side - cy - box, cx]);
      // The picture reaches past the blur on every side, and each side's stretched middle lies past its corners' reach.
      expect(Math.min(sx + offset, sy)).toBeGreaterThanOrEqual(1.25 * s.blur);
      expect(p!.slice - sy).toBeGreaterThanOrEqual(s.radius + s.blur);
    }
  });

  it("draws at the screen's scale, the blur scaled with it", () => {
    const log: string[] = [];
    const p = drawShadowPicture(shape, fakeCanvas(log), 2)!;
    const side = 2 * p.slice + 1;
    expect(log.slice(0, 2)).toEqual([`canvas ${2 * side}x${2 * side}`, "scale 2"]);
    expect(log[2]).toContain("blur 104");
    expect(p.scale).toBe(2);
  });

  it.each([
    ["no canvas", () => null],
    ["no 2D context", fakeCanvas([], { context: false })],
    ["a picture the canvas cannot write", fakeCanvas([], { url: "data:," })],
    ["a canvas that throws", (() => { throw new Error("no"); }) as CanvasMaker],
  ])("gives nothing for %s", (_, make) => {
    expect(drawShadowPicture(shape, make as CanvasMaker)).toBeNull();
  });
});

describe("applyShadowPicture", () => {
  const root = document.documentElement;
  afterEach(() => {
    root.removeAttribute("style");
  });
  const withTokens = () => {
    root.style.setProperty("--shadow-lg", "0 20px 52px rgba(20, 30, 50, 0.28)");
    root.style.setProperty("--radius-overlay", "8px");
  };

  it("hands the picture to the stylesheet once, the blurred shadow then none", () => {
    withTokens();
    const log: string[] = [];
    expect(applyShadowPicture(root, fakeCanvas(log))).toBe(true);
    expect(root.style.getPropertyValue(SHADOW_BOX)).toBe("none");
    expect(root.style.getPropertyValue(SHADOW_SLICES)).toMatch(/^url\("data:image\/png;base64,AAAA"\) 125 \/ 125px \/ 45px 65px 85px 65px stretch$/);
    expect(applyShadowPicture(root, fakeCanvas(log))).toBe(true);
    expect(log.filter((l) => l.startsWith("canvas"))).toHaveLength(1);
    expect(document.body.children).toHaveLength(0);
  });

  it("leaves the blurred shadow where the canvas cannot make the picture", () => {
    withTokens();
    expect(applyShadowPicture(root, fakeCanvas([], { context: false }))).toBe(false);
    expect([root.style.getPropertyValue(SHADOW_BOX), root.style.getPropertyValue(SHADOW_SLICES)]).toEqual(["", ""]);
  });
});

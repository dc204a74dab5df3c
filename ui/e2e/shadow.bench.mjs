// What the large shadow costs to paint in the real window (1280 × 800, painted in software): a 900 × 600 rounded
// box over the grid of a loaded file, worn in turn with no shadow, the blurred `--shadow-lg`, its unblurred
// stand-in and the cheaper forms tried in its place, the forms taking turns round after round in the same run.
// Each figure is the median over the rounds of a round's typical frame (the mean of the middle half of its frames,
// as the page's clock may count whole milliseconds): a frame's drawing, from its callbacks to the first task after
// them, which runs once style, layout and paint are done, when in that frame:
// - shown: the box appears;
// - repaint: the box's background changes, so the box and its shadow are painted again with the grid under them;
// - grow: the box grows or shrinks by a pixel, as a dialog does when its list arrives;
// - under: the whole page under the box is painted again.
// Run on request (not part of the test suite):
//   cd ui && ZARNU_BINARY=../build-release/app/zarnu node e2e/shadow.bench.mjs [rounds]
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { benchCsv } from "./benchdata.mjs";
import { grantRead, startZarnu, waitFor } from "./harness.mjs";

const ROUNDS = Number(process.argv.slice(2).find((a) => /^\d+$/.test(a)) ?? 5);
const FRAMES = 40;

// Each form as the box's own style, and, for a form that needs one, a style for a layer behind it.
const FORMS = {
  none: { box: "" },
  "shadow-lg": { box: "box-shadow: var(--shadow-lg);" },
  "held stand-in": { box: "box-shadow: var(--shadow-lg-held);" },
  // Three small shadows stacked, their blurs a quarter of the large one's or less.
  stacked: { box: "box-shadow: 0 0.125rem 0.375rem rgba(20, 30, 50, 0.1), 0 0.5rem 0.75rem rgba(20, 30, 50, 0.09), 0 1rem 1rem -0.25rem rgba(20, 30, 50, 0.08);" },
  // The shadow's picture, blurred once by a canvas, laid round the box in nine slices by its border image, as the
  // large and medium dialogs wear it.
  "nine-slice": { box: "border-image: var(--bench-shadow-image) var(--bench-slice) / var(--bench-slice-px) / var(--bench-outset);" },
  // The same picture on a layer of its own behind the box, its size, as the ask box wears it.
  "nine-slice layer": { box: "", layer: "inset: 0; border-image: var(--bench-shadow-image) var(--bench-slice) / var(--bench-slice-px) / var(--bench-outset);" },
  // The picture's slices drawn without smoothing.
  "nine-slice crisp": { box: "image-rendering: pixelated; border-image: var(--bench-shadow-image) var(--bench-slice) / var(--bench-slice-px) / var(--bench-outset);" },
};

const csv = await benchCsv(20_000);
const home = await mkdtemp(join(tmpdir(), "zarnu-shadow-bench-"));
try {
  await grantRead(home, csv);
  const app = await startZarnu({ home });
  try {
    await app.ready();
    await app.invoke("open_file", { path: csv });
    await waitFor(async () => {
      const s = (await app.invoke("status")).value;
      return s?.ingest === "done" && s.view_state === "ready" && (s.cancellable ?? []).length === 0;
    }, { timeout: 600000, interval: 250, what: "the load" });
    await waitFor(() => app.execute(`return document.querySelectorAll(".grid .body *").length > 100`), { timeout: 60000, what: "the grid" });
    await app.backendQuiet();
    // The picture, as the page makes it (styles/shadow.ts): the shadow of a rounded box just long enough that the
    // middle of each side is straight, two and a half deviations of the blur round it; CSS's blur radius is twice
    // the deviation, as is the canvas's shadowBlur.
    await app.execute(`
      const rem = parseFloat(getComputedStyle(document.documentElement).fontSize);
      const radius = parseFloat(getComputedStyle(document.documentElement).getPropertyValue("--radius-overlay")) * rem;
      const blur = 3.25 * rem, dy = 1.25 * rem, reach = Math.ceil(1.25 * blur), slice = reach + Math.ceil(radius) + Math.max(blur, dy);
      const side = 2 * slice + 1;
      const c = document.createElement("canvas");
      c.width = c.height = side;
      const g = c.getContext("2d");
      g.shadowColor = "rgba(20, 30, 50, 0.28)";
      g.shadowBlur = blur;
      g.shadowOffsetX = side * 2;
      g.beginPath();
      g.roundRect(reach - side * 2, reach, side - 2 * reach, side - 2 * reach, radius);
      g.fill();
      // The box's own place is left clear, as a box shadow is never painted under its box.
      g.shadowColor = "transparent";
      g.globalCompositeOperation = "destination-out";
      g.beginPath();
      g.roundRect(reach, reach - dy, side - 2 * reach, side - 2 * reach, radius);
      g.fill();
      const root = document.documentElement.style;
      root.setProperty("--bench-shadow-image", 'url("' + c.toDataURL() + '")');
      root.setProperty("--bench-slice", String(slice));
      root.setProperty("--bench-slice-px", slice + "px");
      root.setProperty("--bench-outset", (reach - dy) + "px " + reach + "px " + (reach + dy) + "px");
      return true;`);
    const idle = await app.execute(`return new Promise((done) => { const ts = []; const f = (t) => { ts.push(t); if (ts.length < 61) requestAnimationFrame(f);
      else { const d = ts.slice(1).map((t, i) => t - ts[i]).sort((a, b) => a - b); done(d[Math.floor(d.length / 2)]); } }; requestAnimationFrame(f); });`);
    console.log(`idle frame interval: ${idle.toFixed(1)} ms; ${ROUNDS} rounds of ${FRAMES} frames a case`);

    // One form, every case: the medians of the frames' drawing, ms.
    const measure = (form) => app.execute(`return (async () => {
      const form = ${JSON.stringify(form)}, frames = ${FRAMES};
      const back = document.createElement("div");
      back.style.cssText = "position: fixed; inset: 0; z-index: 2100; display: flex; align-items: center; justify-content: center; pointer-events: none;";
      const wrap = document.createElement("div");
      wrap.style.cssText = "position: relative; width: 900px; height: 600px;";
      const box = document.createElement("div");
      box.style.cssText = "position: relative; width: 100%; height: 100%; border-radius: var(--radius-overlay); background: var(--surface); overflow: auto; " + form.box;
      box.innerHTML = "<p style='margin: 16px'>A box wearing the shadow</p>";
      if (form.layer) {
        const layer = document.createElement("div");
        layer.style.cssText = "position: absolute; pointer-events: none; " + form.layer;
        wrap.append(layer);
      }
      wrap.append(box);
      back.append(wrap);
      const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
      // Runs change() in a frame's callbacks and times that frame's drawing.
      const drawn = (change) => new Promise((r) => requestAnimationFrame(() => {
        change();
        const t = performance.now();
        const ch = new MessageChannel();
        ch.port1.onmessage = () => r(performance.now() - t);
        ch.port2.postMessage(0);
      }));
      // The mean of the middle half: the page's clock may count whole milliseconds.
      const median = (xs) => { const s = [...xs].sort((a, b) => a - b).slice(xs.length >> 2, xs.length - (xs.length >> 2)); return s.reduce((a, b) => a + b, 0) / s.length; };
      const out = {};
      const shown = [];
      for (let i = 0; i < frames / 2; i++) {
        shown.push(await drawn(() => document.body.append(back)));
        await frame();
        await drawn(() => back.remove());
        await frame();
      }
      out.shown = median(shown);
      document.body.append(back);
      await frame(); await frame();
      const cases = {
        repaint: (i) => (box.style.backgroundColor = i % 2 ? "#fffffe" : ""),
        grow: (i) => (wrap.style.height = (i % 2 ? 601 : 600) + "px"),
        under: (i) => (document.body.style.backgroundColor = i % 2 ? "#fefefe" : ""),
      };
      const grid = document.querySelector(".grid");
      if (grid) cases.under = (i) => (grid.style.outline = i % 2 ? "1px solid transparent" : "", grid.style.backgroundColor = i % 2 ? "#fefefe" : "");
      for (const [name, change] of Object.entries(cases)) {
        const times = [];
        for (let i = 0; i < frames; i++) { times.push(await drawn(() => change(i + 1))); await frame(); }
        change(0);
        await frame();
        out[name] = median(times);
      }
      back.remove();
      await frame();
      return out;
    })()`);

    const all = {};
    for (let round = 0; round < ROUNDS; round++)
      for (const [name, form] of Object.entries(FORMS)) {
        const got = await measure(form);
        for (const [k, v] of Object.entries(got)) ((all[name] ??= {})[k] ??= []).push(v);
      }
    const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return (s[(s.length - 1) >> 1] + s[s.length >> 1]) / 2; };
    const cases = Object.keys(all.none);
    console.log(`drawing a frame, median of the rounds (ms): ${cases.join(" / ")}`);
    for (const [name, got] of Object.entries(all)) {
      const share = (k) => median(got[k]) - median(all.none[k]);
      console.log(`  ${name.padEnd(16)} ${cases.map((k) => median(got[k]).toFixed(1).padStart(6)).join(" ")}   over none: ${cases.map((k) => share(k).toFixed(1).padStart(6)).join(" ")}`);
    }
  } finally {
    await app.close();
  }
} finally {
  await rm(home, { recursive: true, force: true });
}

// Two-column charts of parts of a whole: the squarified treemap, the sunburst and the sankey of flows.
import {
  arcPath, CHART_COLOURS, chartNumber, chartScale, fitText, luminance, mixColour, ribbonPath, seriesColour, textWidth,
} from "./primitives";
import {
  blank, emptyScene, joinNotes, NOTHING, percent1, tip, trim, twoColumnNote, widest, type ChartData, type Renderer,
  type Scene, type SceneKey, type SceneMark, type Trimmed,
} from "./scene";

export const NEGATIVE_AREA = "Negative values cannot be drawn as an area, so they are left out.";
export const NEGATIVE_FLOW = "Negative values cannot be drawn as a flow, so they are left out.";

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

const worst = (areas: readonly number[], side: number) => {
  let sum = 0;
  let big = -Infinity;
  let small = Infinity;
  for (const a of areas) { sum += a; big = Math.max(big, a); small = Math.min(small, a); }
  const s2 = side * side;
  return Math.max((s2 * big) / (sum * sum), (sum * sum) / (s2 * small));
};

// Squarified layout of positive values in order: each strip along the shorter side takes items while they
// keep lowering its worst aspect ratio.
export function squarify(values: readonly number[], box: Box): Box[] {
  const total = values.reduce((a, v) => a + v, 0);
  if (!(total > 0) || box.w <= 0 || box.h <= 0) return values.map(() => ({ x: box.x, y: box.y, w: 0, h: 0 }));
  const areas = values.map((v) => (v / total) * box.w * box.h);
  const out: Box[] = [];
  let { x, y, w, h } = box;
  let i = 0;
  while (i < areas.length) {
    const side = Math.min(w, h);
    const strip = [areas[i]!];
    let j = i + 1;
    while (j < areas.length && worst([...strip, areas[j]!], side) <= worst(strip, side)) strip.push(areas[j++]!);
    const sum = strip.reduce((a, v) => a + v, 0);
    if (w >= h) {
      const thick = h > 0 ? sum / h : 0;
      let at = y;
      for (const a of strip) { const th = thick > 0 ? a / thick : 0; out.push({ x, y: at, w: thick, h: th }); at += th; }
      x += thick;
      w -= thick;
    } else {
      const thick = w > 0 ? sum / w : 0;
      let at = x;
      for (const a of strip) { const tw = thick > 0 ? a / thick : 0; out.push({ x: at, y, w: tw, h: thick }); at += tw; }
      y += thick;
      h -= thick;
    }
    i = j;
  }
  return out;
}

interface Part {
  col: string;
  value: number;
}

interface Group {
  row: string;
  colour: string;
  value: number;
  parts: Part[];
}

// Each row's value is the sum of its positive cells, which are its parts; rows with none are dropped.
function groupsOf(t: Trimmed): { groups: Group[]; negative: boolean } {
  let negative = false;
  const groups: Group[] = [];
  t.rows.forEach((row, r) => {
    const parts: Part[] = [];
    t.cols.forEach((col, c) => {
      const v = t.cells[r]![c]!;
      if (v !== null && v < 0) negative = true;
      if (v !== null && v > 0) parts.push({ col, value: v });
    });
    const value = parts.reduce((a, p) => a + p.value, 0);
    if (value > 0) groups.push({ row, colour: seriesColour(r), value, parts });
  });
  return { groups, negative };
}

const lighten = (colour: string, i: number) => mixColour(colour, CHART_COLOURS.paper, Math.min(0.55, 0.16 * i));
const inkOn = (fill: string) => (luminance(fill) > 0.62 ? CHART_COLOURS.label : CHART_COLOURS.paper);

function tileText(marks: SceneMark[], b: Box, name: string, detail: string | null, fill: string, f: number) {
  if (b.w < 34 * f || b.h < 16 * f) return;
  const ink = inkOn(fill);
  const label = fitText(blank(name), 11 * f, b.w - 8 * f);
  if (label) marks.push({ kind: "text", x: b.x + 4 * f, y: b.y + 14 * f, text: label, size: 11 * f, fill: ink, weight: 700 });
  if (detail !== null && b.h >= 34 * f && textWidth(detail, 9 * f) <= b.w - 8 * f) {
    marks.push({ kind: "text", x: b.x + 4 * f, y: b.y + 27 * f, text: detail, size: 9 * f, fill: ink });
  }
}

export const treemap: Renderer = (data: ChartData, width: number, height: number): Scene => {
  const t = trim(data, 24, 10);
  if (!t) return emptyScene(width, height, NOTHING);
  const { groups, negative } = groupsOf(t);
  if (groups.length === 0) return emptyScene(width, height, NOTHING);
  const f = chartScale(width, height);
  const total = groups.reduce((a, g) => a + g.value, 0);
  const several = t.cols.length > 1;
  const marks: SceneMark[] = [];
  // The groups' grounds go before every part, which lies inside its own group's, so that a large treemap's parts
  // come together and can be drawn as one path per look (see ChartView).
  const parts: SceneMark[] = [];
  // The labels go after every tile, where they sit next to each other and join into one text (see ChartView):
  // each lies inside its own tile, so no tile drawn later would have covered it.
  const labels: SceneMark[] = [];
  const keys: SceneKey[] = [];
  const tiles = squarify(groups.map((g) => g.value), { x: 0, y: 0, w: width, h: height });
  groups.forEach((g, gi) => {
    const b = tiles[gi]!;
    if (!several) {
      const key = keys.push({ row: g.row, col: null, value: g.value }) - 1;
      marks.push({ kind: "rect", ...b, fill: g.colour, stroke: CHART_COLOURS.paper, key, tip: tip(blank(g.row), chartNumber(g.value), percent1(g.value / total)) });
      tileText(labels, b, g.row, `${chartNumber(g.value)} · ${percent1(g.value / total)}`, g.colour, f);
      return;
    }
    const ground = mixColour(g.colour, CHART_COLOURS.paper, 0.82);
    marks.push({ kind: "rect", ...b, fill: ground, stroke: CHART_COLOURS.paper });
    const header = b.h > 46 * f && b.w > 40 * f;
    if (header) {
      const text = fitText(`${blank(g.row)}  ${chartNumber(g.value)}`, 11 * f, b.w - 8 * f);
      if (text) labels.push({ kind: "text", x: b.x + 4 * f, y: b.y + 13 * f, text, size: 11 * f, fill: CHART_COLOURS.label, weight: 700 });
    }
    const pad = 4 * f;
    const inner = { x: b.x + pad, y: b.y + pad + (header ? 17 * f : 0), w: b.w - 2 * pad, h: b.h - 2 * pad - (header ? 17 * f : 0) };
    const boxes = squarify(g.parts.map((p) => p.value), inner.w > 0 && inner.h > 0 ? inner : b);
    g.parts.forEach((p, pi) => {
      const pb = boxes[pi]!;
      const fill = lighten(g.colour, pi);
      const key = keys.push({ row: g.row, col: p.col, value: p.value }) - 1;
      parts.push({ kind: "rect", ...pb, fill, stroke: CHART_COLOURS.paper, key, tip: tip(blank(g.row), blank(p.col), chartNumber(p.value)), under: ground });
      tileText(labels, pb, p.col, chartNumber(p.value), fill, f);
    });
  });
  marks.push(...parts, ...labels);
  const legend = several && groups.length > 1
    ? groups.slice(0, 12).map((g) => ({ label: g.row, colour: g.colour, picks: "row" as const }))
    : undefined;
  return { width, height, marks, keys, legend, note: joinNotes(negative ? NEGATIVE_AREA : undefined, twoColumnNote(t)) };
};

export const sunburst: Renderer = (data, width, height) => {
  const t = trim(data, 18, 10);
  if (!t) return emptyScene(width, height, NOTHING);
  const { groups, negative } = groupsOf(t);
  if (groups.length === 0) return emptyScene(width, height, NOTHING);
  const f = chartScale(width, height);
  const cx = width / 2;
  const cy = height / 2;
  const outer = Math.max(20, Math.min(width, height) / 2 - 10 * f);
  const hole = outer * 0.32;
  const several = t.cols.length > 1;
  const ring = several ? hole + (outer - hole) * 0.52 : outer;
  const total = groups.reduce((a, g) => a + g.value, 0);
  const marks: SceneMark[] = [];
  const keys: SceneKey[] = [];
  let at = 0;
  for (const g of groups) {
    const share = g.value / total;
    const key = keys.push({ row: g.row, col: null, value: g.value }) - 1;
    marks.push({ kind: "path", d: arcPath(cx, cy, hole, ring, at, at + share), fill: g.colour, stroke: CHART_COLOURS.paper, strokeWidth: 1, key, tip: tip(blank(g.row), chartNumber(g.value), percent1(share)), place: { kind: "arc", cx, cy, inner: hole, outer: ring, start: at, end: at + share } });
    if (several) {
      let pat = at;
      g.parts.forEach((p, pi) => {
        const ps = (p.value / g.value) * share;
        const pk = keys.push({ row: g.row, col: p.col, value: p.value }) - 1;
        marks.push({ kind: "path", d: arcPath(cx, cy, ring, outer, pat, pat + ps), fill: lighten(g.colour, pi + 1), stroke: CHART_COLOURS.paper, strokeWidth: 1, key: pk, tip: tip(blank(g.row), blank(p.col), chartNumber(p.value)), place: { kind: "arc", cx, cy, inner: ring, outer, start: pat, end: pat + ps } });
        pat += ps;
      });
    }
    at += share;
  }
  marks.push({ kind: "text", x: cx, y: cy + 2 * f, text: chartNumber(total), size: 13 * f, fill: CHART_COLOURS.label, anchor: "middle", weight: 700 });
  marks.push({ kind: "text", x: cx, y: cy + 14 * f, text: "total", size: 9 * f, fill: CHART_COLOURS.faint, anchor: "middle" });
  const legend = groups.slice(0, 12).map((g) => ({ label: g.row, colour: g.colour, value: percent1(g.value / total), picks: "row" as const }));
  return { width, height, marks, keys, legend, note: joinNotes(negative ? NEGATIVE_AREA : undefined, twoColumnNote(t)) };
};

// See-through in the fill alone: for a mark with no stroke it looks the same as the element's opacity, and the
// web view paints it without a layer of its own per ribbon.
export const RIBBON_OPACITY = 0.42;

interface Node {
  name: string;
  index: number;
  total: number;
  y: number;
  h: number;
  run: number;
}

export const sankey: Renderer = (data, width, height) => {
  const t = trim(data, 14, 14);
  if (!t) return emptyScene(width, height, NOTHING);
  let negative = false;
  const flows: Array<{ r: number; c: number; value: number }> = [];
  t.cells.forEach((row, r) => row.forEach((v, c) => {
    if (v !== null && v < 0) negative = true;
    if (v !== null && v > 0) flows.push({ r, c, value: v });
  }));
  if (flows.length === 0) return emptyScene(width, height, "No flows to draw");
  const f = chartScale(width, height);
  const node = (name: string, index: number): Node => ({ name, index, total: 0, y: 0, h: 0, run: 0 });
  const sources = t.rows.map(node);
  const targets = t.cols.map(node);
  for (const fl of flows) { sources[fl.r]!.total += fl.value; targets[fl.c]!.total += fl.value; }
  const from = sources.filter((n) => n.total > 0);
  const to = targets.filter((n) => n.total > 0);
  const label = (n: Node) => `${blank(n.name)}  ${chartNumber(n.total)}`;
  const leftMargin = Math.min(width * 0.26, Math.max(80 * f, widest(from.map(label), 11 * f) + 10 * f));
  const rightMargin = Math.min(width * 0.26, Math.max(80 * f, widest(to.map(label), 11 * f) + 10 * f));
  const bar = 12 * f;
  const pad = 10 * f;
  const place = (side: Node[]) => {
    const gap = Math.min(10 * f, height / (3 * side.length));
    const sum = side.reduce((a, n) => a + n.total, 0);
    const room = Math.max(0, height - 2 * pad - gap * (side.length - 1));
    let y = pad;
    for (const n of side) { n.y = y; n.h = (n.total / sum) * room; n.run = y; y += n.h + gap; }
  };
  place(from);
  place(to);
  const x0 = leftMargin;
  const x1 = Math.max(x0 + bar + 40, width - rightMargin - bar);
  const marks: SceneMark[] = [];
  const keys: SceneKey[] = [];
  for (const fl of flows) {
    const s = sources[fl.r]!;
    const d = targets[fl.c]!;
    const hs = (fl.value / s.total) * s.h;
    const hd = (fl.value / d.total) * d.h;
    const key = keys.push({ row: s.name, col: d.name, value: fl.value }) - 1;
    // One source's ribbons keep their order at both ends, so they never cross one another: they may share a path.
    const place = { kind: "ribbon" as const, x0: x0 + bar, x1, top0: s.run, bottom0: s.run + hs, top1: d.run, bottom1: d.run + hd, layer: s.index };
    marks.push({ kind: "path", d: ribbonPath(place.x0, x1, place.top0, place.bottom0, place.top1, place.bottom1), fill: seriesColour(s.index), fillOpacity: RIBBON_OPACITY, key, tip: `${blank(s.name)} to ${blank(d.name)} · ${chartNumber(fl.value)}`, place });
    s.run += hs;
    d.run += hd;
  }
  // The bars, then their labels beside them: labels next to each other join into one text (see ChartView).
  for (const n of from) marks.push({ kind: "rect", x: x0, y: n.y, w: bar, h: n.h, fill: seriesColour(n.index) });
  for (const n of to) marks.push({ kind: "rect", x: x1, y: n.y, w: bar, h: n.h, fill: CHART_COLOURS.muted });
  for (const n of from) {
    marks.push({ kind: "text", x: x0 - 6 * f, y: n.y + n.h / 2 + 11 * f * 0.35, text: fitText(label(n), 11 * f, leftMargin - 8 * f), size: 11 * f, fill: CHART_COLOURS.label, anchor: "end" });
  }
  for (const n of to) {
    marks.push({ kind: "text", x: x1 + bar + 6 * f, y: n.y + n.h / 2 + 11 * f * 0.35, text: fitText(label(n), 11 * f, rightMargin - 8 * f), size: 11 * f, fill: CHART_COLOURS.label });
  }
  return { width, height, marks, keys, note: joinNotes(negative ? NEGATIVE_FLOW : undefined, twoColumnNote(t)) };
};

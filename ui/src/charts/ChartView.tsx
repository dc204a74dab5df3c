// The live chart: the scene's marks as SVG elements (tooltips as titles, labels as text nodes), clickable parts
// with the current selection dimming the rest, a hover pill, the legend as buttons and the note under it.
import { useLayoutEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import { flushSync } from "react-dom";
import { CHART_FONT, chartNumber, labelAttrs, markToSvg, markToSvgWith, xmlText } from "./primitives";
import { chartDescription } from "./describe";
import { afterPaintTurn } from "../later";
import type { Place, Scene, SceneKey, SceneMark } from "./scene";

export interface ChartSelection {
  row?: string | null | undefined;
  col?: string | null | undefined;
}

export interface ChartViewProps {
  scene: Scene;
  selection?: ChartSelection | undefined;
  onPick?: ((row: string | null, col: string | null) => void) | undefined;
  // The scene's first drawing goes on the page a piece a turn, in drawing order.
  gradual?: boolean | undefined;
}

// About a frame's worth of marks for a gradual drawing under load.
export const PIECE_BUDGET = 150;

const shownLabel = (label: string) => (label === "" ? "(blank)" : label);
const isSet = (v: string | null | undefined): v is string => v !== null && v !== undefined;

function dimmed(k: SceneKey, sel: ChartSelection | undefined): boolean {
  if (!sel) return false;
  return (isSet(sel.row) && k.row !== sel.row) || (isSet(sel.col) && k.col !== sel.col);
}

function dimParts(svg: SVGSVGElement, scene: Scene, sel: ChartSelection): void {
  for (const el of svg.querySelectorAll("[data-part]")) {
    const k = scene.keys[Number(el.getAttribute("data-part"))];
    if (k) el.classList.toggle("dim", dimmed(k, sel));
  }
}

// A part drawn within a shared path: where it is (a rectangle, or the outline `place` of the path `d`), its look
// and its key.
export interface Cell {
  x: number;
  y: number;
  w: number;
  h: number;
  key: number;
  fill: string;
  stroke: string | undefined;
  strokeWidth: number | undefined;
  under: string | undefined;
  tip: string | undefined;
  place?: Place | undefined;
  d?: string | undefined;
  fillOpacity?: number | undefined;
}

// Past this many keyed rectangles (a heatmap's cells, the bars of a large split, a large treemap's tiles), or this
// many keyed ring pieces or ribbons (a sunburst's or a sankey's over a large split), the parts of one look are one
// path: styling, laying out and painting a thousand elements takes the web view several frames, and a curved part
// with its title costs several rectangles. Nothing drawn after such parts covers them (labels and axes only), so
// drawing them all at the place of the first keeps the picture; parts that may overlap (ribbons of different
// sources) stay in paths of their own, in their order. The part under the pointer is then found by its place, and
// the pointer's part alone shows its title and its hover look.
export const MERGE_CELLS = 200;
export const MERGE_SHAPES = 48;

export function mergedCells(scene: Pick<Scene, "marks" | "keys">): Cell[] | null {
  const rects: Cell[] = [];
  const shapes: Cell[] = [];
  for (const m of scene.marks) {
    if (m.key === undefined || !scene.keys[m.key]) continue;
    if (m.kind === "rect" && m.rx === undefined) {
      rects.push({
        x: m.x, y: m.y, w: m.w, h: m.h, key: m.key, fill: m.fill, stroke: m.stroke,
        strokeWidth: m.stroke !== undefined ? (m.strokeWidth ?? 1) : undefined, under: m.under, tip: m.tip,
      });
    } else if (m.kind === "path" && m.place && m.fill !== undefined && m.opacity === undefined) {
      shapes.push({
        x: 0, y: 0, w: 0, h: 0, key: m.key, fill: m.fill, stroke: m.stroke,
        strokeWidth: m.stroke !== undefined ? (m.strokeWidth ?? 1) : undefined, under: m.under, tip: m.tip,
        place: m.place, d: m.d, fillOpacity: m.fillOpacity,
      });
    }
  }
  const cells = [...(rects.length > MERGE_CELLS ? rects : []), ...(shapes.length > MERGE_SHAPES ? shapes : [])];
  return cells.length ? cells : null;
}

const TURN = 2 * Math.PI;

// Where a ribbon's edges are at x: both edges are the same curve between their ends' heights, whose x grows with
// its parameter (x0 + (x1 - x0) (1.5t - 1.5t² + t³)) and whose height moves by 3t² - 2t³ of the way.
function ribbonAt(p: Extract<Place, { kind: "ribbon" }>, x: number): { top: number; bottom: number } | null {
  if (!(x >= p.x0 && x <= p.x1) || !(p.x1 > p.x0)) return null;
  const u = (x - p.x0) / (p.x1 - p.x0);
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < 30; i++) {
    const t = (lo + hi) / 2;
    if (1.5 * t - 1.5 * t * t + t * t * t < u) lo = t;
    else hi = t;
  }
  const t = (lo + hi) / 2;
  const s = 3 * t * t - 2 * t * t * t;
  return { top: p.top0 + (p.top1 - p.top0) * s, bottom: p.bottom0 + (p.bottom1 - p.bottom0) * s };
}

function within(c: Cell, x: number, y: number): boolean {
  const p = c.place;
  if (!p) return x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h;
  if (p.kind === "arc") {
    const r = Math.hypot(x - p.cx, y - p.cy);
    if (r < p.inner || r >= p.outer) return false;
    // Turns from straight up, clockwise, as the arcs are drawn.
    const turn = (((Math.atan2(y - p.cy, x - p.cx) / TURN + 0.25) % 1) + 1) % 1;
    return turn >= p.start && turn < p.end;
  }
  const at = ribbonAt(p, x);
  return !!at && y >= at.top && y < at.bottom;
}

// The last drawn is the one seen where parts overlap (crossing ribbons).
export function cellAt(cells: readonly Cell[], x: number, y: number): Cell | null {
  for (let i = cells.length - 1; i >= 0; i--) if (within(cells[i]!, x, y)) return cells[i]!;
  return null;
}

// The looks of a part hovered and dimmed, see-through in its fill alone (styles/app.css).
const HOVER_FILL = 0.82;
const DIM_FILL = 0.28;

const round2 = (v: number) => Math.round(v * 100) / 100;

// The marks as SVG markup, parts numbered by their key: the browser's parser builds a few thousand elements in a
// fraction of the time the same elements take one call at a time, and one handler on the chart serves them all.
// Merged cells go in at the place of the first, one path per colour and dimming.
export function sceneMarkup(scene: Scene, clickable: boolean, cells: readonly Cell[] | null = null, sel?: ChartSelection): string {
  return sceneElements(scene, clickable, cells, sel).map((e) => e.html).join("");
}

// The markup's top-level elements in drawing order, each with what it costs the web view to lay out and paint:
// a label several times a shape.
interface MarkupElement {
  html: string;
  cost: number;
}

const LABEL_COST = 4;

function sceneElements(scene: Scene, clickable: boolean, cells: readonly Cell[] | null, sel: ChartSelection | undefined): MarkupElement[] {
  const part = clickable ? "cpick on" : "cpick";
  const merged = new Set(cells?.map((c) => c.key));
  const out: MarkupElement[] = [];
  let placed = false;
  let run: TextMark[] = [];
  const flush = () => {
    out.push({ html: textRunMarkup(run), cost: run.length * LABEL_COST });
    run = [];
  };
  for (const m of scene.marks) {
    if (m.kind === "text" && m.key === undefined && m.tip === undefined && plainLabel(m.text)) {
      run.push(m);
      continue;
    }
    if (run.length) flush();
    if ((m.kind === "rect" || m.kind === "path") && m.key !== undefined && merged.has(m.key)) {
      if (!placed) out.push({ html: mergedMarkup(scene, cells!, part, sel), cost: cells!.length });
      placed = true;
      continue;
    }
    const title = m.tip !== undefined ? `<title>${xmlText(m.tip)}</title>` : "";
    const keyed = m.key !== undefined && scene.keys[m.key] !== undefined;
    // A part see-through in its fill alone shows hover and dimming in its fill too (styles/app.css).
    const fade = m.kind === "path" && m.fillOpacity !== undefined ? " fill-fade" : "";
    out.push({ html: markToSvgWith(m, keyed ? ` class="${part}${fade}" data-part="${m.key}"` : "", title), cost: m.kind === "text" ? LABEL_COST : 1 });
  }
  if (run.length) flush();
  return out;
}

// The markup in pieces of about `budget` each, cut only between top-level elements, so that the pieces added one
// after another in order make the same elements as the whole.
export function scenePieces(scene: Scene, clickable: boolean, cells: readonly Cell[] | null, sel: ChartSelection | undefined, budget: number): string[] {
  const pieces: string[] = [];
  let html = "";
  let cost = 0;
  for (const e of sceneElements(scene, clickable, cells, sel)) {
    if (cost > 0 && cost + e.cost > budget) {
      pieces.push(html);
      html = "";
      cost = 0;
    }
    html += e.html;
    cost += e.cost;
  }
  if (html || pieces.length === 0) pieces.push(html);
  return pieces;
}

type TextMark = Extract<SceneMark, { kind: "text" }>;

// A label the engine draws the same as a piece of a longer text as on its own: no spaces at its ends (which a
// text's white-space rules would join with a neighbour's), nothing from a right-to-left script or a direction mark
// (which would be ordered with its neighbours), no controls. Spaces between words collapse to one either way, so
// a doubled one (a treemap's or a sankey's name and total) keeps the label in the run.
const PLAIN = /^[!-~\u00A1-\u058F\u2010-\u2027\u2030-\u205E]+(?: +[!-~\u00A1-\u058F\u2010-\u2027\u2030-\u205E]+)*$/;
export const plainLabel = (text: string) => PLAIN.test(text);

// Labels next to each other in the drawing order as pieces of one text element, each at its own place in its own
// look: the engine lays one text out at a fraction of the cost of as many separate ones (text is what costs).
function textRunMarkup(run: readonly TextMark[]): string {
  if (run.length === 1) return markToSvg(run[0]!);
  let out = `<text font-family="${xmlText(CHART_FONT)}">`;
  for (const m of run) {
    out += `<tspan${labelAttrs(m)}>${xmlText(m.text)}</tspan>`;
  }
  return `${out}</text>`;
}

function mergedMarkup(scene: Scene, cells: readonly Cell[], part: string, sel: ChartSelection | undefined): string {
  const groups = new Map<string, { cell: Cell; dim: boolean; d: string[] }>();
  for (const c of cells) {
    const dim = dimmed(scene.keys[c.key]!, sel);
    const layer = c.place?.kind === "ribbon" ? c.place.layer : "";
    const id = `${c.fill} ${c.stroke ?? ""} ${c.strokeWidth ?? ""} ${c.fillOpacity ?? ""} ${layer}${dim ? " dim" : ""}`;
    let g = groups.get(id);
    if (!g) groups.set(id, (g = { cell: c, dim, d: [] }));
    g.d.push(c.d ?? `M${round2(c.x)} ${round2(c.y)}h${round2(Math.max(0, c.w))}v${round2(Math.max(0, c.h))}h${round2(-Math.max(0, c.w))}z`);
  }
  let out = "";
  for (const { cell, dim, d } of groups.values()) {
    const stroke = cell.stroke !== undefined ? ` stroke="${xmlText(cell.stroke)}" stroke-width="${round2(cell.strokeWidth ?? 1)}"` : "";
    const fade = cell.fillOpacity !== undefined ? ` fill-opacity="${round2(cell.fillOpacity)}"` : "";
    const cls = `${part} merged${cell.fillOpacity !== undefined ? " fill-fade" : ""}${dim ? " dim" : ""}`;
    out += `<path d="${d.join(" ")}" fill="${xmlText(cell.fill)}"${fade}${stroke} class="${cls}" data-merged=""><title></title></path>`;
  }
  return out;
}

// The hover look of a merged part, drawn over its path: what lies under it (the panel's paper unless told) and the
// part as it looks hovered; a part see-through in its fill alone is drawn once more over itself, to the fill it
// shows hovered.
function HoverLook({ cell, dim }: { cell: Cell; dim: boolean }) {
  const stroke = cell.stroke !== undefined ? { stroke: cell.stroke, strokeWidth: cell.strokeWidth } : {};
  const paper = cell.under !== undefined ? { fill: cell.under } : { className: "chart-hover-paper" };
  if (cell.fillOpacity !== undefined && cell.d !== undefined) {
    const shown = dim ? DIM_FILL : cell.fillOpacity;
    return <path d={cell.d} fill={cell.fill} fillOpacity={round2(1 - (1 - HOVER_FILL) / (1 - shown))} {...stroke} />;
  }
  if (cell.d !== undefined) {
    return (
      <>
        <path d={cell.d} {...paper} />
        <path d={cell.d} fill={cell.fill} {...stroke} opacity={HOVER_FILL} />
      </>
    );
  }
  const box = { x: cell.x, y: cell.y, width: Math.max(0, cell.w), height: Math.max(0, cell.h) };
  return (
    <>
      <rect {...box} {...paper} />
      <rect {...box} fill={cell.fill} {...stroke} opacity={HOVER_FILL} />
    </>
  );
}

function partOf(target: EventTarget | null): number | null {
  const at = target instanceof Element ? target.getAttribute("data-part") : null;
  return at === null ? null : Number(at);
}

export function ChartView({ scene, selection, onPick, gradual = false }: ChartViewProps) {
  // The pill belongs to the scene it was shown on, so a new scene starts without one.
  const [hover, setHover] = useState<{ scene: Scene; key: number } | null>(null);
  const clickable = !!onPick;
  const row = selection?.row;
  const col = selection?.col;
  const cells = useMemo(() => mergedCells(scene), [scene]);
  // Merged cells are dimmed by their paths, so their markup follows the selection.
  const cellRow = cells ? row : undefined;
  const cellCol = cells ? col : undefined;
  // The scene drawn last: only a scene's first drawing goes on the page in pieces.
  const drawnScene = useRef<Scene | null>(null);
  const markup = useMemo(() => {
    const sel = { row: cellRow, col: cellCol };
    const pieces = gradual && drawnScene.current !== scene ? scenePieces(scene, clickable, cells, sel, PIECE_BUDGET) : null;
    return pieces && pieces.length > 1 ? { __html: pieces[0]!, rest: pieces.slice(1) } : { __html: sceneMarkup(scene, clickable, cells, sel) };
  }, [scene, clickable, cells, cellRow, cellCol, gradual]);
  const svg = useRef<SVGSVGElement>(null);
  // The markup whose parts some selection dims: new markup comes with none dimmed.
  const dimming = useRef<object | null>(null);
  const shownSel = useRef<ChartSelection>({});
  shownSel.current = { row, col };
  // The selection dims the other parts in place, before the frame, so a pick leaves the marks as they are.
  useLayoutEffect(() => {
    drawnScene.current = scene;
    if (!svg.current) return;
    const none = !isSet(row) && !isSet(col);
    if (none && dimming.current !== markup) return;
    dimParts(svg.current, scene, { row, col });
    dimming.current = none ? null : markup;
  }, [markup, scene, row, col]);
  // The rest of a gradual drawing, a piece a turn, dimmed as the selection then stands.
  useLayoutEffect(() => {
    const rest = "rest" in markup ? markup.rest : null;
    if (!rest) return;
    let at = 0;
    let cancel = afterPaintTurn(function next() {
      const el = svg.current;
      if (!el) return;
      el.insertAdjacentHTML("beforeend", rest[at++]!);
      const sel = shownSel.current;
      if (isSet(sel.row) || isSet(sel.col)) {
        dimParts(el, scene, sel);
        dimming.current = markup;
      }
      if (at < rest.length) cancel = afterPaintTurn(next);
    });
    return () => cancel();
  }, [markup, scene]);
  // The part under the pointer: by its number, or within merged cells by its place in the chart.
  const pointed = (e: MouseEvent<SVGSVGElement>): Cell | number | null => {
    const t = e.target;
    if (cells && t instanceof Element && t.hasAttribute("data-merged")) {
      const box = e.currentTarget.getBoundingClientRect();
      if (!(box.width > 0 && box.height > 0)) return null;
      const cell = cellAt(cells, ((e.clientX - box.left) / box.width) * scene.width, ((e.clientY - box.top) / box.height) * scene.height);
      // The shared path's title is the pointer's cell's, for the tooltip.
      const title = t.querySelector("title");
      const tip = cell?.tip ?? "";
      if (title && title.textContent !== tip) title.textContent = tip;
      return cell;
    }
    return partOf(t);
  };
  const keyOf = (p: Cell | number | null) => (p === null ? null : typeof p === "number" ? p : p.key);
  const shownHover = useRef(hover);
  shownHover.current = hover;
  const over = (e: MouseEvent<SVGSVGElement>) => {
    const key = keyOf(pointed(e));
    const h = shownHover.current;
    const next = key === null ? null : h && h.scene === scene && h.key === key ? h : { scene, key };
    if (next === h) return;
    // Drawn in the pointer's own task: left to React's scheduler, the pill sometimes missed the next frame.
    flushSync(() => setHover(next));
  };
  const click = (e: MouseEvent<SVGSVGElement>) => {
    const k = keyOf(pointed(e));
    const part = k === null ? undefined : scene.keys[k];
    if (part && onPick) onPick(part.row, part.col);
  };
  const hoveredCell = cells && clickable && hover && hover.scene === scene ? cells.find((c) => c.key === hover.key) : undefined;
  const description = useMemo(() => chartDescription(scene), [scene]);
  if (scene.empty !== undefined) return <div className="chart-empty">{scene.empty}</div>;
  const hovered = hover && hover.scene === scene ? scene.keys[hover.key] : undefined;
  return (
    <div className="chart-view">
      <svg ref={svg} className="chart-svg" role="img" aria-label={description} viewBox={`0 0 ${scene.width} ${scene.height}`} preserveAspectRatio="xMidYMid meet"
        onMouseOver={over} onMouseMove={cells ? over : undefined} onMouseLeave={() => setHover(null)} onClick={click} dangerouslySetInnerHTML={markup} />
      {hoveredCell && (
        <svg className="chart-svg chart-hover" aria-hidden="true" viewBox={`0 0 ${scene.width} ${scene.height}`} preserveAspectRatio="xMidYMid meet">
          <HoverLook cell={hoveredCell} dim={dimmed(scene.keys[hoveredCell.key]!, selection)} />
        </svg>
      )}
      {hovered && (
        <div className="chart-pill" role="status">
          <span>{shownLabel(hovered.row)}</span>
          {hovered.col !== null && <span>{shownLabel(hovered.col)}</span>}
          <b>{hovered.value === null ? "—" : chartNumber(hovered.value)}</b>
        </div>
      )}
      {scene.legend && scene.legend.length > 0 && (
        <div className="scene-legend">
          {scene.legend.map((e, i) => {
            const picked = e.picks === "row" ? selection?.row : e.picks === "col" ? selection?.col : undefined;
            const dim = isSet(picked) && picked !== e.label;
            return (
              <button key={i} type="button" className={dim ? "dim" : undefined} disabled={!e.picks || !onPick}
                onClick={() => onPick?.(e.picks === "row" ? e.label : null, e.picks === "col" ? e.label : null)}>
                <span className="scene-legend-dot" style={{ background: e.colour }} />
                <span>{shownLabel(e.label)}</span>
                {e.value !== undefined && <span className="scene-legend-value">{e.value}</span>}
              </button>
            );
          })}
        </div>
      )}
      {scene.note && <p className="chart-note">{scene.note}</p>}
    </div>
  );
}

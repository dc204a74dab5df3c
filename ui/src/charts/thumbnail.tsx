// The gallery's small pictures: each kind drawn once from fixed sample data, without text or grid, with lines
// and dots thickened so they still read at a tenth of the size.
import type { ReactElement } from "react";
import { chartKind } from "./catalogue";
import { CHART_COLOURS, CHART_HEIGHT, CHART_WIDTH, markToSvg } from "./primitives";
import { matrixFromSeries, type ChartData, type SceneMark } from "./scene";

const LABELS = ["A", "B", "C", "D", "E", "F"];
const VALUES = [96, 78, 61, 44, 30, 18];

export const SAMPLE_SERIES: ChartData = {
  ...matrixFromSeries(LABELS, VALUES, "rows"),
  box: { min: 4, q1: 28, median: 46, q3: 72, max: 96 },
};

export const SAMPLE_MATRIX: ChartData = {
  rows: ["A", "B", "C", "D"],
  cols: ["X", "Y", "Z"],
  cells: [
    [52, 34, 22],
    [40, 44, 15],
    [28, 20, 31],
    [18, 12, 9],
  ],
  rowTotals: [108, 99, 79, 39],
  colTotals: [138, 110, 77],
  grand: 325,
};

const quiet = (stroke: string | undefined) => stroke === CHART_COLOURS.grid || stroke === CHART_COLOURS.axis;

// The marks a thumbnail keeps, in their thumbnail form.
export function thumbnailMarks(marks: readonly SceneMark[]): SceneMark[] {
  const out: SceneMark[] = [];
  for (const m of marks) {
    if (m.kind === "text") continue;
    if (m.kind === "line") {
      if (quiet(m.stroke)) continue;
      out.push({ ...m, strokeWidth: (m.strokeWidth ?? 1) * 9 });
    } else if (m.kind === "path") {
      const fill = m.fill === CHART_COLOURS.accentSoft ? CHART_COLOURS.accentLine : m.fill;
      out.push({ ...m, ...(fill !== undefined ? { fill } : {}), ...(m.stroke ? { strokeWidth: (m.strokeWidth ?? 1) * 9 } : {}) });
    } else if (m.kind === "circle") {
      out.push({ ...m, r: m.r * 3.5, ...(m.fill === CHART_COLOURS.accentSoft ? { fill: CHART_COLOURS.accentLine } : {}) });
    } else {
      out.push(m.fill === CHART_COLOURS.accentSoft ? { ...m, fill: CHART_COLOURS.accentLine } : m);
    }
  }
  return out;
}

const drawn = new Map<string, ReactElement>();

export function chartThumbnail(id: string): ReactElement {
  const known = drawn.get(id);
  if (known) return known;
  const kind = chartKind(id);
  const scene = kind ? kind.render(kind.dims === 2 ? SAMPLE_MATRIX : SAMPLE_SERIES, CHART_WIDTH, CHART_HEIGHT) : null;
  const marks = scene && scene.empty === undefined ? thumbnailMarks(scene.marks) : [];
  // One string for the parser: 21 pictures of a few dozen marks each then cost the gallery almost nothing.
  const svg = (
    <svg className="chart-thumb" viewBox={`0 0 ${CHART_WIDTH} ${CHART_HEIGHT}`} preserveAspectRatio="xMidYMid meet" aria-hidden="true"
      dangerouslySetInnerHTML={{ __html: marks.map(markToSvg).join("") }} />
  );
  drawn.set(id, svg);
  return svg;
}

// Makes the pictures of `ids` ahead of their first showing, one a task, so that opening the gallery only puts them
// on the page; answers a function that calls the rest off.
export function warmThumbnails(ids: readonly string[]): () => void {
  let i = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const next = () => {
    while (i < ids.length && drawn.has(ids[i]!)) i++;
    if (i >= ids.length) return;
    chartThumbnail(ids[i++]!);
    timer = setTimeout(next, 0);
  };
  timer = setTimeout(next, 0);
  return () => clearTimeout(timer);
}

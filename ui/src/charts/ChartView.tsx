// The live chart: the scene's marks as SVG elements (tooltips as titles, labels as text nodes), clickable parts
// with the current selection dimming the rest, a hover pill, the legend as buttons and the note under it.
import { useLayoutEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import { chartNumber, markToSvgWith, xmlText } from "./primitives";
import { chartDescription } from "./describe";
import type { Scene, SceneKey } from "./scene";

export interface ChartSelection {
  row?: string | null | undefined;
  col?: string | null | undefined;
}

export interface ChartViewProps {
  scene: Scene;
  selection?: ChartSelection | undefined;
  onPick?: ((row: string | null, col: string | null) => void) | undefined;
}

const shownLabel = (label: string) => (label === "" ? "(blank)" : label);
const isSet = (v: string | null | undefined): v is string => v !== null && v !== undefined;

function dimmed(k: SceneKey, sel: ChartSelection | undefined): boolean {
  if (!sel) return false;
  return (isSet(sel.row) && k.row !== sel.row) || (isSet(sel.col) && k.col !== sel.col);
}

// The marks as SVG markup, parts numbered by their key: the browser's parser builds a few thousand elements in a
// fraction of the time the same elements take one call at a time, and one handler on the chart serves them all.
export function sceneMarkup(scene: Scene, clickable: boolean): string {
  const part = clickable ? "cpick on" : "cpick";
  let out = "";
  for (const m of scene.marks) {
    const title = m.tip !== undefined ? `<title>${xmlText(m.tip)}</title>` : "";
    const keyed = m.key !== undefined && scene.keys[m.key] !== undefined;
    // A part see-through in its fill alone shows hover and dimming in its fill too (styles/app.css).
    const fade = m.kind === "path" && m.fillOpacity !== undefined ? " fill-fade" : "";
    out += markToSvgWith(m, keyed ? ` class="${part}${fade}" data-part="${m.key}"` : "", title);
  }
  return out;
}

function partOf(target: EventTarget | null): number | null {
  const at = target instanceof Element ? target.getAttribute("data-part") : null;
  return at === null ? null : Number(at);
}

export function ChartView({ scene, selection, onPick }: ChartViewProps) {
  // The pill belongs to the scene it was shown on, so a new scene starts without one.
  const [hover, setHover] = useState<{ scene: Scene; key: number } | null>(null);
  const clickable = !!onPick;
  const row = selection?.row;
  const col = selection?.col;
  const markup = useMemo(() => ({ __html: sceneMarkup(scene, clickable) }), [scene, clickable]);
  const svg = useRef<SVGSVGElement>(null);
  // The markup whose parts some selection dims: new markup comes with none dimmed.
  const dimming = useRef<object | null>(null);
  // The selection dims the other parts in place, before the frame, so a pick leaves the marks as they are.
  useLayoutEffect(() => {
    if (!svg.current) return;
    const none = !isSet(row) && !isSet(col);
    if (none && dimming.current !== markup) return;
    const sel = { row, col };
    for (const el of svg.current.querySelectorAll("[data-part]")) {
      const k = scene.keys[Number(el.getAttribute("data-part"))];
      if (k) el.classList.toggle("dim", dimmed(k, sel));
    }
    dimming.current = none ? null : markup;
  }, [markup, scene, row, col]);
  const over = (e: MouseEvent<SVGSVGElement>) => {
    const key = partOf(e.target);
    setHover((h) => (key === null ? null : h && h.scene === scene && h.key === key ? h : { scene, key }));
  };
  const click = (e: MouseEvent<SVGSVGElement>) => {
    const k = partOf(e.target);
    const part = k === null ? undefined : scene.keys[k];
    if (part && onPick) onPick(part.row, part.col);
  };
  const description = useMemo(() => chartDescription(scene), [scene]);
  if (scene.empty !== undefined) return <div className="chart-empty">{scene.empty}</div>;
  const hovered = hover && hover.scene === scene ? scene.keys[hover.key] : undefined;
  return (
    <div className="chart-view">
      <svg ref={svg} className="chart-svg" role="img" aria-label={description} viewBox={`0 0 ${scene.width} ${scene.height}`} preserveAspectRatio="xMidYMid meet"
        onMouseOver={over} onMouseLeave={() => setHover(null)} onClick={click} dangerouslySetInnerHTML={markup} />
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

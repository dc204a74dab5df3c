// The live chart: the scene's marks as SVG elements (tooltips as titles, labels as text nodes), clickable parts
// with the current selection dimming the rest, a hover pill, the legend as buttons and the note under it.
import { useMemo, useRef, useState, type ReactNode } from "react";
import { CHART_FONT, chartNumber } from "./primitives";
import { chartDescription } from "./describe";
import type { Scene, SceneKey, SceneMark } from "./scene";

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

function element(m: SceneMark, key: number, props: Record<string, unknown>, title: ReactNode): ReactNode {
  switch (m.kind) {
    case "rect":
      return <rect key={key} x={m.x} y={m.y} width={Math.max(0, m.w)} height={Math.max(0, m.h)} fill={m.fill} rx={m.rx} stroke={m.stroke} strokeWidth={m.stroke ? (m.strokeWidth ?? 1) : undefined} {...props}>{title}</rect>;
    case "path":
      return <path key={key} d={m.d} fill={m.fill ?? "none"} stroke={m.stroke} strokeWidth={m.strokeWidth} opacity={m.opacity} {...props}>{title}</path>;
    case "circle":
      return <circle key={key} cx={m.cx} cy={m.cy} r={m.r} fill={m.fill} stroke={m.stroke} strokeWidth={m.strokeWidth} {...props}>{title}</circle>;
    case "line":
      return <line key={key} x1={m.x1} y1={m.y1} x2={m.x2} y2={m.y2} stroke={m.stroke} strokeWidth={m.strokeWidth ?? 1} strokeDasharray={m.dash} {...props}>{title}</line>;
    case "text":
      return <text key={key} x={m.x} y={m.y} fontFamily={CHART_FONT} fontSize={m.size} fill={m.fill} textAnchor={m.anchor ?? "start"} fontWeight={m.weight ?? 400} {...props}>{m.text}{title}</text>;
  }
}

export function ChartView({ scene, selection, onPick }: ChartViewProps) {
  // The pill belongs to the scene it was shown on, so a new scene starts without one.
  const [hover, setHover] = useState<{ scene: Scene; key: number } | null>(null);
  // The latest handler, so the marks stay the same elements across renders that only hand a new one: hovering
  // and the panel's other changes then leave thousands of marks alone.
  const pick = useRef(onPick);
  pick.current = onPick;
  const clickable = !!onPick;
  const row = selection?.row;
  const col = selection?.col;
  const marks = useMemo(() => {
    const sel = { row, col };
    return scene.marks.map((m, i) => {
      const title = m.tip !== undefined ? <title>{m.tip}</title> : null;
      const k = m.key !== undefined ? scene.keys[m.key] : undefined;
      if (!k) return element(m, i, {}, title);
      const classes = ["cpick", clickable ? "on" : "", dimmed(k, sel) ? "dim" : ""].filter(Boolean).join(" ");
      const props = {
        className: classes,
        onClick: clickable ? () => pick.current?.(k.row, k.col) : undefined,
        onMouseEnter: () => setHover({ scene, key: m.key! }),
        onMouseLeave: () => setHover(null),
      };
      return element(m, i, props, title);
    });
  }, [scene, row, col, clickable]);
  const description = useMemo(() => chartDescription(scene), [scene]);
  if (scene.empty !== undefined) return <div className="chart-empty">{scene.empty}</div>;
  const hovered = hover && hover.scene === scene ? scene.keys[hover.key] : undefined;
  return (
    <div className="chart-view">
      <svg className="chart-svg" role="img" aria-label={description} viewBox={`0 0 ${scene.width} ${scene.height}`} preserveAspectRatio="xMidYMid meet">
        {marks}
      </svg>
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

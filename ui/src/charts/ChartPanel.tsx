// One column as a chart, optionally split by a second: a board of suggested charts, a gallery of kinds, the
// live chart that filters the sheet when clicked, headline facts and the image export. Data comes through the
// per-view memo, so reopening the panel on an unchanged view draws at once.
import { startTransition, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { api } from "../commands/call";
import { friendlyError } from "../commands/errors";
import { memoViewKey, peekMemo, pivotMemo, pivotSuggestionsMemo, summarizeMemo } from "../commands/memo";
import { Notice, WorkingLine } from "../components/basics";
import { useEscape } from "../components/escape";
import { PanelHeader } from "../components/PanelHeader";
import { numbersShare } from "../values/rules";
import { boardProgress, chartBoard, onBoardProgress } from "./board";
import { capitalise, chartKind, measureFit, ONE_COLUMN_KINDS, splitFit, TWO_COLUMN_KINDS, type BoardCard, type SummaryReply } from "./catalogue";
import { ChartView } from "./ChartView";
import { chartImagePng, chartImageSvg } from "./image";
import {
  CHART_BUSY,
  captionText,
  factsOf,
  fewNonNumbers,
  IMAGE_FILTERS,
  imageName,
  movedNote,
  nothingToChart,
  oneColumnKind,
  pivotData,
  requestMeasure,
  subtitleText,
  suggestedSplit,
  summaryData,
  type ChartSeed,
  type PivotSuggestion,
} from "./panel";
import { warmChartFonts } from "./fonts";
import { chartScale, MEASURES } from "./primitives";
import { RENDERERS, type ChartKindId } from "./renderers";
import type { PivotMatrix, Scene } from "./scene";
import { chartThumbnail, warmThumbnails } from "./thumbnail";
import { afterPaintTurn } from "../later";

export type { ChartSeed } from "./panel";

export interface ChartPick {
  col: string;
  value: string | null;
}

export interface ChartPanelProps {
  column: string;
  headers: readonly string[];
  dataVersion: number;
  seed?: ChartSeed | null | undefined;
  expanded?: boolean | undefined;
  onExpand?: (() => void) | undefined;
  // A new column, with the one it replaces when the panel moved away on its own.
  onColumn(column: string, replaced?: string): void;
  replaced?: string | null | undefined;
  // When the panel was last opened for suggestions; a new time shows the board.
  suggestAt?: number | null | undefined;
  onFilter(picks: ChartPick[]): void;
  picked(column: string): string | null;
  onClose(): void;
  onBusy(text: string): void;
  onForceNumber(column: string): void;
  // Where the panel keeps its choices while it moves between docked and expanded (a new element each time).
  memory?: { current: ChartMemory | null } | undefined;
}

export interface ChartMemory {
  column: string;
  seed: ChartSeed | null | undefined;
  settings: Settings;
  tab: "board" | "chart";
  touched: boolean;
  moved: boolean;
}

export interface Settings {
  agg: string;
  measure: string;
  split: string;
  oneKind: string | null;
  twoKind: string;
}

const TWO_DEFAULT = "stacked-column";

interface GalleryLook {
  split: string;
  twoKind: string;
  drawnKind: string;
  noSplit: boolean;
  options: string[];
  recommended: string | null;
}
const isTwo = (kind: string | null | undefined) => !!kind && chartKind(kind)?.dims === 2;

function fromSeed(seed: ChartSeed | null | undefined, twoKind: string): Settings {
  const split = seed?.split || "";
  return {
    agg: seed?.agg || "count",
    measure: seed?.measure || "",
    split,
    oneKind: null,
    twoKind: split && isTwo(seed?.kind) ? seed!.kind! : twoKind,
  };
}

function fromCard(card: Pick<BoardCard, "agg" | "measure" | "split" | "kind">, twoKind: string): Settings {
  return card.split
    ? { agg: card.agg, measure: card.measure, split: card.split, oneKind: null, twoKind: card.kind }
    : { agg: card.agg, measure: card.measure, split: "", oneKind: card.kind, twoKind };
}

const summaryArgs = (column: string, s: Settings) => [column, requestMeasure(s.agg, s.measure), s.agg] as const;
const summaryKey = (column: string, s: Pick<Settings, "agg" | "measure">) => JSON.stringify(summaryArgs(column, s as Settings));
const storedSummary = (column: string, s: Settings) => (peekMemo("summarize", [...summaryArgs(column, s)]) as SummaryReply | undefined) ?? null;

export function ChartPanel(p: ChartPanelProps) {
  const { column, headers, dataVersion, seed, expanded = false } = p;
  const columns = useMemo(() => headers.filter((h) => h !== "__rid"), [headers]);
  const pending = useRef<Settings | null>(null);
  const [kept] = useState(() => {
    const m = p.memory?.current;
    return m && m.column === column && m.seed === seed ? m : null;
  });
  const [settings, setSettings] = useState<Settings>(() => kept?.settings ?? fromSeed(seed, TWO_DEFAULT));
  // The column and seed the settings were made for: a change resets them during the render, before any request.
  const [madeFor, setMadeFor] = useState({ column, seed });
  let current = settings;
  if (madeFor.column !== column || madeFor.seed !== seed) {
    current = pending.current ?? fromSeed(seed, settings.twoKind);
    pending.current = null;
    setMadeFor({ column, seed });
    setSettings(current);
  }
  const { agg, measure, split, oneKind, twoKind } = current;
  const change = (over: Partial<Settings>) => setSettings((s) => ({ ...s, ...over }));

  // The reply with the request it answers: a reply for other settings is kept for the facts while its own is read.
  const [summary, setSummary] = useState<{ for: string; key: string; reply: SummaryReply } | null>(() => {
    const known = storedSummary(column, current);
    return known ? { for: column, key: summaryKey(column, current), reply: known } : null;
  });
  const [suggestion, setSuggestion] = useState<PivotSuggestion | null>(() => (peekMemo("pivotSuggest", []) as PivotSuggestion | undefined) ?? null);
  const [pivot, setPivot] = useState<{ key: string; reply: PivotMatrix } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(() => summary === null);
  const [reason, setReason] = useState<string | null>(null);
  const [picking, setPicking] = useState(false);
  const [tab, setTab] = useState<"board" | "chart">(() => kept?.tab ?? (p.suggestAt && !seed ? "board" : "chart"));
  // A finished board of this view shows in the first frame.
  const [board, setBoard] = useState<{ key: string; cards: BoardCard[] } | null>(() => {
    const known = peekMemo("board", []) as BoardCard[] | undefined;
    return known ? { key: memoViewKey(), cards: known } : null;
  });
  const [progress, setProgress] = useState<BoardCard[] | undefined>(undefined);
  const [touched, setTouched] = useState(kept?.touched ?? false);
  const [size, setSize] = useState(() => areaSizes.get(expanded) ?? { w: 0, h: 0 });
  const moved = useRef(kept?.moved ?? false);
  useEffect(() => {
    if (p.memory) p.memory.current = { column, seed, settings: current, tab, touched, moved: moved.current };
  });
  const asked = useRef(0);
  const closed = useRef(false);

  const lastSuggest = useRef(p.suggestAt);
  useEffect(() => {
    if (p.suggestAt && p.suggestAt !== lastSuggest.current && !seed) setTab("board");
    lastSuggest.current = p.suggestAt;
  }, [p.suggestAt, seed]);

  // The suggestion goes out first: the board's facts, which a long summary would otherwise hold up.
  useEffect(() => {
    let live = true;
    pivotSuggestionsMemo().then(
      (s) => live && setSuggestion(s as PivotSuggestion),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [dataVersion]);

  // The summary, whenever the column, aggregate, measure or data changes.
  useEffect(() => {
    const id = ++asked.current;
    const args = summaryArgs(column, { agg, measure } as Settings);
    const known = peekMemo("summarize", [...args]) as SummaryReply | undefined;
    const key = summaryKey(column, { agg, measure });
    if (known) setSummary({ for: column, key, reply: known });
    else setLoading(true);
    summarizeMemo(...args).then(
      (r) => {
        if (id !== asked.current) return;
        const reply = r as SummaryReply;
        setSummary({ for: column, key, reply });
        setLoading(false);
        if (reply.chart === "none" && !moved.current) {
          moved.current = true;
          pivotSuggestionsMemo().then(
            (s) => {
              const row = (s as PivotSuggestion | null)?.row_col;
              if (id === asked.current && row && row !== column && columns.includes(row)) p.onColumn(row, column);
            },
            () => undefined,
          );
        }
      },
      (e: unknown) => {
        if (id !== asked.current) return;
        setError(friendlyError(e));
        setLoading(false);
      },
    );
    // The callbacks are the root's and the column list follows the headers.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [column, agg, measure, dataVersion]);

  // The busy text goes once the chart is painted: cleared in the chart's own frame, the status bar's repaint at the
  // window's foot made the web view repaint everything from the chart down to it.
  useEffect(() => {
    if (closed.current) return;
    if (loading) return void p.onBusy(CHART_BUSY);
    return afterPaintTurn(() => !closed.current && p.onBusy(""));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [loading]);

  const pivotKey = JSON.stringify([column, split, agg, measure, dataVersion]);
  useEffect(() => {
    if (!split) return;
    let live = true;
    // The column's and the split's own picks are lifted, so picking a part does not collapse the chart.
    pivotMemo(column, split, requestMeasure(agg, measure), agg, [column, split]).then(
      (r) => live && setPivot({ key: pivotKey, reply: r as PivotMatrix }),
      (e: unknown) => live && setError(friendlyError(e)),
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [pivotKey]);

  // The board: the progress store while the job runs, then the finished board, for the view shown.
  const showBoard = tab === "board";
  useEffect(() => {
    if (!showBoard) return;
    const key = memoViewKey();
    let live = true;
    setProgress(boardProgress(key));
    const stop = onBoardProgress(() => live && setProgress(boardProgress(key)));
    chartBoard().then(
      (cards) => live && setBoard({ key, cards }),
      () => live && setBoard({ key, cards: [] }),
    );
    return () => {
      live = false;
      stop();
    };
  }, [showBoard, dataVersion]);

  // The gallery's pictures are made while the board or the first chart shows, and the labels' fonts looked up
  // (ahead, from warmChartPanel, where the root loads the panel early).
  useEffect(() => warmThumbnails([...ONE_COLUMN_KINDS, ...TWO_COLUMN_KINDS].map((k) => k.id)), []);
  useEffect(() => warmChartFonts(chartScale(CARD_W, CARD_H)), []);

  // The chart tab's first frame holds its frames and form without the chart, which is drawn a turn after that
  // frame is painted, a piece a turn, and the gallery's pictures a group a turn after it: together they made one
  // stretch of work far past a frame.
  const [drawing, setDrawing] = useState(false);
  const opening = useRef(false);
  useEffect(() => {
    if (tab !== "chart") return void ((opening.current = false), setDrawing(false));
    return drawing ? undefined : afterPaintTurn(() => ((opening.current = true), setDrawing(true)));
  }, [tab, drawing]);
  const gradualScene = useRef<Scene | null>(null);

  const area = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const el = area.current;
    if (!el) return;
    const look = () => {
      const next = areaSize(el);
      if (next.w > 0) areaSizes.set(expanded, next);
      setSize((s) => (s.w === next.w && s.h === next.h ? s : next));
    };
    // A place never measured is measured in the turn that draws the chart, after the tab's first frame.
    if (size.w > 0 || drawing) look();
    if (typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(look);
    ro.observe(el);
    return () => ro.disconnect();
  });

  const reply = summary && summary.for === column ? summary.reply : null;
  // The chart is drawn only from the reply to the settings shown: one for the settings before would be drawn and
  // thrown away in the very turn that sends the new request, holding it up.
  const ownReply = summary && summary.key === summaryKey(column, current) ? summary.reply : storedSummary(column, current);
  const shownPivot = split && pivot && pivot.key === pivotKey ? pivot.reply : null;
  const drawnKind: ChartKindId = split ? (twoKind as ChartKindId) : oneColumnKind(oneKind, seed?.kind, reply);
  const data = useMemo(
    () => (split ? (shownPivot ? pivotData(shownPivot, agg, measure) : null) : ownReply ? summaryData(ownReply, measure) : null),
    [split, shownPivot, ownReply, agg, measure],
  );
  const drawnW = Math.max(240, size.w);
  const drawnH = Math.max(180, size.h || Math.round(size.w * 0.6));
  const scene: Scene | null = useMemo(
    () => {
      const made = data && drawing && size.w > 0 ? RENDERERS[drawnKind](data, drawnW, drawnH) : null;
      if (made && opening.current) {
        gradualScene.current = made;
        opening.current = false;
      }
      return made;
    },
    [data, drawing, drawnKind, size.w, drawnW, drawnH],
  );
  useEffect(() => {
    if (size.w > 0) warmChartFonts(chartScale(drawnW, drawnH));
  }, [size.w, drawnW, drawnH]);
  const suggested = suggestedSplit(column, columns, suggestion);
  const empty = !split && reply !== null && nothingToChart(reply);
  const clickable = !!split || (reply !== null && (reply.bins ?? []).length === 0 && drawnKind !== "box");
  const rowPick = p.picked(column);
  const colPick = split ? p.picked(split) : null;

  // Stops only this panel's own work: other tabs' loads and exports keep going.
  const stop = () => {
    asked.current++;
    const names = ["summarize", "pivot", ...(picking ? ["pick"] : [])];
    for (const n of names) api.cancel!(n).catch(() => undefined);
    setLoading(false);
    closed.current = true;
    p.onBusy("");
    p.onClose();
  };
  const close = () => {
    closed.current = true;
    p.onBusy("");
    p.onClose();
  };
  useEscape(() => {
    if (loading) stop();
    else if (expanded && p.onExpand) p.onExpand();
    else close();
  });

  // A column chosen here: settings start over, and the panel no longer moves away on its own.
  const switchTo = (col: string, then: Settings | null = null) => {
    if (col === column) return;
    setTouched(true);
    moved.current = true;
    pending.current = then;
    p.onColumn(col);
  };

  const onPick = (row: string | null, col: string | null) => {
    const clear = (row === null || row === rowPick) && (!split || col === null || col === colPick);
    const picks: ChartPick[] = [{ col: column, value: clear ? null : row }];
    if (split) picks.push({ col: split, value: clear ? null : col });
    p.onFilter(picks);
  };

  const pickForMe = async () => {
    setPicking(true);
    try {
      const r = (await api.pick_chart!(column, agg !== "count" && measure ? measure : null, true)) as {
        col: string; measure: string | null; agg: string; split: string | null; why: string;
      } | null;
      if (!r) setReason(`No other column says much about ${column}.`);
      else {
        const base: Settings = r.col !== column ? { agg: "count", measure: "", split: "", oneKind: null, twoKind } : current;
        const next: Settings = { ...base, ...(r.measure ? { agg: r.agg, measure: r.measure } : {}), split: r.split || "" };
        if (r.col !== column && columns.includes(r.col)) switchTo(r.col, next);
        else setSettings(next);
        setReason(r.why);
      }
    } catch (e) {
      setReason(friendlyError(e));
    } finally {
      setPicking(false);
    }
  };

  // A tab is drawn as a transition: React builds it in slices with the page's turns between, and only the commit
  // and the frame that paints it are one stretch (the gallery's first showing, built in the click, made one of
  // 40-55 ms).
  const showTab = (t: "board" | "chart") => startTransition(() => setTab(t));

  const chooseCard = (card: BoardCard) => {
    showTab("chart");
    const next = fromCard(card, twoKind);
    if (card.col !== column) switchTo(card.col, next);
    else setSettings(next);
  };

  const saveImage = async () => {
    if (!data) return;
    let dest: unknown;
    try {
      dest = await api.pick_save!({ defaultPath: imageName(column, split, drawnKind), filters: IMAGE_FILTERS });
    } catch (e) {
      setError(friendlyError(e));
      return;
    }
    if (typeof dest !== "string" || !dest) return;
    try {
      const svg = chartImageSvg(RENDERERS[drawnKind], data, {
        title: split ? `${column} by ${split}` : column,
        subtitle: subtitleText(column, agg, measure, split),
      });
      const png = /\.png$/i.test(dest) ? await chartImagePng(svg, 1920, 1080) : null;
      await api.save_chart!(dest, svg, png);
    } catch (e) {
      setError(friendlyError(e));
    }
  };

  const chooseKind = (id: string, two: boolean) => {
    setTouched(true);
    if (two) change({ twoKind: id, split: split || suggested });
    else change({ oneKind: id, split: "" });
  };
  // The gallery's pictures go on the page a group a turn, after the chart's own.
  const [pictures, setPictures] = useState(0);
  useEffect(() => {
    if (tab !== "chart") return void setPictures(0);
    if (pictures >= KIND_COUNT || !drawing) return;
    return afterPaintTurn(() => setPictures((n) => n + PICTURE_GROUP));
  }, [tab, pictures, drawing]);
  const recommended = reply?.chart;
  const noSplit = !split && !suggested;
  // The gallery shows the chosen kind, the kinds that do not fit and the star a frame after a new chart: changed in
  // the chart's own frame, the gallery above it made the web view repaint all between the two, several times the
  // chart. With no new chart to draw (its data on the way), the gallery changes at once, before the data comes.
  const lookNow: GalleryLook = { split, twoKind, drawnKind, noSplit, options: reply?.options ?? [], recommended: recommended ?? null };
  const lookKey = JSON.stringify(lookNow);
  const [lagged, setLook] = useState(lookNow);
  // The chart the gallery's look was last made for.
  const lookScene = useRef(scene);
  const newChart = scene !== null && scene !== lookScene.current;
  const look = newChart ? lagged : lookNow;
  useEffect(() => {
    if (JSON.stringify(lagged) === lookKey) {
      if (scene !== null) lookScene.current = scene;
      return;
    }
    if (!newChart) return void setLook(lookNow);
    return afterPaintTurn(() => {
      lookScene.current = scene;
      setLook(lookNow);
    });
    // The look is known by its key.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [lagged, lookKey, scene]);
  const chosen = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    const el = chosen.current;
    // Scrolling to a kind already in view moves nothing but costs the window a frame's worth of work.
    if (el && !inView(el)) el.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  }, [look.drawnKind, look.split, tab]);

  const options = new Set(look.options);
  const fix = reply ? fewNonNumbers(reply) : null;
  const waiting = loading || (reply === null && error === null);
  const caption = captionText({
    column, split, why: reply?.why ?? null, recommended: drawnKind === recommended, note: !!scene?.note, clickable,
    picks: split ? [rowPick, colPick] : [rowPick],
  });
  const boardCards = board && board.key === memoViewKey() ? board.cards : null;

  const thumb = (k: (typeof ONE_COLUMN_KINDS)[number], two: boolean, at: number) => {
    const on = two ? !!look.split && look.twoKind === k.id : !look.split && look.drawnKind === k.id;
    const off = two ? look.noSplit : !options.has(k.id);
    const tip = off ? (two ? `${k.label}: no second column has few enough values` : `${k.label}: not a good fit for this column`) : k.label;
    return (
      <button
        key={k.id}
        type="button"
        ref={on ? chosen : undefined}
        className={`cp-kind${on ? " on" : ""}${off ? " off" : ""}`}
        title={tip}
        aria-pressed={on}
        aria-disabled={off}
        data-kind={k.id}
        onClick={() => !off && chooseKind(k.id, two)}
      >
        {at < pictures ? chartThumbnail(k.id) : <span className="chart-thumb" />}
        <span className="cp-kind-label">
          {k.label}
          {!two && look.recommended === k.id && <span className="cp-star" aria-label="suggested"> ★</span>}
        </span>
      </button>
    );
  };

  return (
    <section className={`chart-panel${expanded ? " expanded" : ""}`} aria-label="Chart">
      <PanelHeader
        title="Chart"
        info="Pick a column, pick a picture. Add a second column to compare."
        {...(p.onExpand ? { expanded, onExpand: p.onExpand } : {})}
        onClose={close}
        message={error}
        onDismissMessage={() => setError(null)}
      />
      <div className="cp-switch" role="group" aria-label="Which charts to show">
        <button type="button" aria-pressed={tab === "board"} className={tab === "board" ? "on" : undefined} onClick={() => showTab("board")}>
          Suggested
        </button>
        <button type="button" aria-pressed={tab === "chart"} className={tab === "chart" ? "on" : undefined} onClick={() => showTab("chart")}>
          Make your own
        </button>
      </div>
      {tab === "board" ? (
        <BoardView cards={boardCards} progress={progress} onChoose={chooseCard} />
      ) : (
        <div className="cp-body">
          <div className="cp-gallery" role="group" aria-label="Chart type">
            <div className="cp-family">One column</div>
            <div className="cp-kinds">{ONE_COLUMN_KINDS.map((k, i) => thumb(k, false, pictureOrder(i, false)))}</div>
            <div className="cp-family">Compare two columns</div>
            <div className="cp-kinds">{TWO_COLUMN_KINDS.map((k, i) => thumb(k, true, pictureOrder(i, true)))}</div>
          </div>
          <div className="cp-form">
            <label className="cp-field">
              <span>Group by</span>
              <select aria-label="Select column to summarize" value={column} onChange={(e) => switchTo(e.target.value)}>
                {columns.map((c) => (
                  <option key={c} value={c}>
                    {c}
                  </option>
                ))}
              </select>
            </label>
            <label className="cp-field">
              <span>Show</span>
              <select value={agg} onChange={(e) => (setTouched(true), change({ agg: e.target.value }))}>
                {MEASURES.map((m) => (
                  <option key={m.value} value={m.value}>
                    {m.label}
                  </option>
                ))}
              </select>
              {agg !== "count" && (
                <select aria-label="Measure column" className={measure ? undefined : "db-unset"} value={measure} onChange={(e) => (setTouched(true), change({ measure: e.target.value }))}>
                  <option value="">Pick a column</option>
                  {columns
                    .filter((c) => c !== column)
                    .map((c) => {
                      const fit = measureFit(factsOf(suggestion, c), agg).ok;
                      return (
                        <option key={c} value={c} disabled={!fit}>
                          {fit ? c : `${c} (not numbers)`}
                        </option>
                      );
                    })}
                </select>
              )}
            </label>
            <label className="cp-field">
              <span>Compare by</span>
              <select value={split} onChange={(e) => (setTouched(true), change({ split: e.target.value }))}>
                <option value="">Nothing</option>
                {columns
                  .filter((c) => c !== column)
                  .map((c) => {
                    const fit = splitFit(factsOf(suggestion, c)).ok;
                    return (
                      <option key={c} value={c} disabled={!fit}>
                        {fit ? c : `${c} (too many values)`}
                      </option>
                    );
                  })}
              </select>
              <button type="button" className="tb" title="Look at the data and choose the column that says the most" disabled={picking} onClick={() => void pickForMe()}>
                {picking ? "Looking" : "Pick for me"}
              </button>
            </label>
            {reason && <p className="cp-reason">{reason}</p>}
          </div>
          {p.replaced && !touched && <p className="cp-moved">{movedNote(p.replaced, column)}</p>}
          {fix && (
            <Notice
              tone="warn"
              headline={numbersShare(fix.filled, fix.bad)}
              action={
                <button type="button" className="tb" onClick={() => p.onForceNumber(column)}>
                  {fix.bad === 1 ? "Fix it" : "Fix them"}
                </button>
              }
            />
          )}
          {empty && reply && !waiting ? (
            <div className="cp-nothing">
              <p>{reply.why}</p>
              {suggested && (
                <>
                  <p>Or compare it against another column:</p>
                  <button type="button" className="tb" onClick={() => (setTouched(true), change({ split: suggested }))}>
                    Compare by {suggested}
                  </button>
                </>
              )}
            </div>
          ) : (
            <div className="cp-card">
              <div className="cp-card-head">
                <span className="cp-card-name">{subtitleText(column, agg, measure, split)}</span>
                <button type="button" className="tb square cp-save" title="Save this chart as an image" aria-label="Save image" disabled={!data || waiting} onClick={() => void saveImage()}>
                  Save image
                </button>
              </div>
              {/* The card keeps its place while the data is read: the chart then paints into it, moving nothing below. */}
              <div className="cp-area" ref={area}>
                {waiting ? (
                  <WorkingLine text={`Reading every value in ${column} to draw the chart…`} onStop={stop} />
                ) : (
                  scene && <ChartView scene={scene} gradual={scene === gradualScene.current} selection={{ row: rowPick, col: colPick }} {...(clickable ? { onPick } : {})} />
                )}
              </div>
              {/* Kept out of sight while the data is read, so that the chart's arrival moves nothing below it. */}
              {caption && <p className={waiting ? "cp-caption held" : "cp-caption"}>{caption}</p>}
            </div>
          )}
          {reply && (
            <div className="cp-facts">
              <div className="cp-fact">
                <b>{reply.kind_label}</b>
                <span>column type</span>
              </div>
              {(reply.headlines ?? []).map((h, i) => (
                <div key={i} className="cp-fact">
                  <b>{h.value}</b>
                  <span>{h.label}</span>
                </div>
              ))}
            </div>
          )}
        </div>
      )}
    </section>
  );
}

// Looks up the board cards' label fonts while the window is at rest, long before the panel first opens: the
// lookups, and the hidden box they are made in, otherwise fell in the board's first second.
export function warmChartPanel(): void {
  warmChartFonts(chartScale(CARD_W, CARD_H));
}

// Whether the whole of `el` shows (to within a pixel): inside every box around it that scrolls, and the window.
export function inView(el: Element): boolean {
  const r = el.getBoundingClientRect();
  for (let p = el.parentElement; p; p = p.parentElement) {
    if (p.scrollHeight <= p.clientHeight && p.scrollWidth <= p.clientWidth) continue;
    const b = p.getBoundingClientRect();
    const left = b.left + p.clientLeft;
    const top = b.top + p.clientTop;
    if (r.left < left - 1 || r.top < top - 1 || r.right > left + p.clientWidth + 1 || r.bottom > top + p.clientHeight + 1) return false;
  }
  return r.left >= -1 && r.top >= -1 && r.right <= window.innerWidth + 1 && r.bottom <= window.innerHeight + 1;
}

// The area's own size, to the fraction of a pixel the layout gives it: a chart drawn a whole pixel wider than its
// box was scaled by a hair under 1, and each label size then made the engine look its fonts up afresh (12-15 ms
// each in the gallery's first drawing) where the sizes looked up ahead were those at a scale of exactly 1. Whole
// pixels where the box is drawn scaled (its rectangle then differs from its layout size by more than a pixel).
function areaSize(el: HTMLElement): { w: number; h: number } {
  const box = el.getBoundingClientRect();
  const near = (exact: number, whole: number) => exact > 0 && Math.abs(exact - whole) < 1;
  return near(box.width, el.clientWidth) && near(box.height, el.clientHeight) ? { w: box.width, h: box.height } : { w: el.clientWidth, h: el.clientHeight };
}

// The chart area's size in each of the panel's two places, docked and expanded, from its last showing.
const areaSizes = new Map<boolean, { w: number; h: number }>();

const KIND_COUNT = ONE_COLUMN_KINDS.length + TWO_COLUMN_KINDS.length;
const PICTURE_GROUP = 6;
// The order the pictures come in: the two rows' first few together, as those are the ones in view.
function pictureOrder(i: number, two: boolean): number {
  const half = PICTURE_GROUP / 2;
  const row = two ? 1 : 0;
  if (i < 2 * half) return Math.floor(i / half) * PICTURE_GROUP + row * half + (i % half);
  return 2 * PICTURE_GROUP + (two ? ONE_COLUMN_KINDS.length - 2 * half : 0) + (i - 2 * half);
}

const CARD_W = 320;
const CARD_H = 180;

function BoardView({ cards, progress, onChoose }: { cards: BoardCard[] | null; progress: BoardCard[] | undefined; onChoose(card: BoardCard): void }) {
  // A board finished before the panel showed draws in its first frame; cards arriving later draw a task after their
  // frame.
  const atOnce = useRef(cards !== null).current;
  if (cards && cards.length === 0) {
    return <p className="cp-board-empty">Nothing in this file groups into a chart on its own. Choose Make your own to pick the columns yourself.</p>;
  }
  const shown = cards ?? progress ?? [];
  return (
    <div className="cp-board">
      {!cards &&
        (shown.length > 0 ? (
          <WorkingLine text="More suggested charts are on the way. The most telling ones move to the front as they arrive." />
        ) : (
          <WorkingLine text="Looking through the file for the charts that say the most…" />
        ))}
      <div className="cp-cards">
        {shown.length === 0 && !cards
          ? [0, 1, 2, 3].map((i) => <div key={i} className="cp-board-card waiting" aria-hidden="true" />)
          : shown.map((c) => <BoardCardView key={c.id} card={c} atOnce={atOnce} onChoose={onChoose} />)}
      </div>
    </div>
  );
}

function BoardCardView({ card, atOnce, onChoose }: { card: BoardCard; atOnce: boolean; onChoose(card: BoardCard): void }) {
  // Each board published while the job runs holds new cards over the same data: the drawing is kept.
  const { kind, data } = card;
  // A card that arrives goes on the page first and its chart in the next task, after a paint: the board's new
  // layout and the chart's drawing in one task made one long stretch.
  const [drawn, setDrawn] = useState(atOnce);
  useEffect(() => (drawn ? undefined : afterPaintTurn(() => setDrawn(true))), [drawn]);
  const scene = useMemo(() => (drawn && data ? RENDERERS[kind](data, CARD_W, CARD_H) : null), [drawn, kind, data]);
  return (
    // Not a button: the chart inside has buttons of its own (its legend).
    <div
      role="button"
      tabIndex={0}
      className="cp-board-card"
      data-card={card.id}
      onClick={() => onChoose(card)}
      onKeyDown={(e) => (e.key === "Enter" || e.key === " ") && (e.preventDefault(), onChoose(card))}
    >
      {scene ? <ChartView scene={scene} /> : <div className="cp-board-frame" />}
      <b className="cp-board-title">{capitalise(card.title)}</b>
      <span className="cp-board-why">{card.why}</span>
    </div>
  );
}

// The floating assistant window: the conversation of the current tab, its cards, the form, and the box's own drag
// and resize. Everything the model or the file says renders as text.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type PointerEvent as ReactPointerEvent } from "react";
import { api } from "../commands/call";
import { friendlyError } from "../commands/errors";
import { CloseButton, Notice } from "../components/basics";
import { useEscape } from "../components/escape";
import { trackPointer } from "../components/pointer";
import { TumoFace } from "../components/TumoFace";
import { AskPreviewCard, type AskPreviewCardProps } from "./AskPreviewCard";
import {
  ANSWER_FILTERS, GRIPS, SLOW_MS, TABLE_ROWS_SHOWN, answerFileName, answeredTurn, browseHistory, clampOffset,
  commandTurn, commandsFor, failedTurn, heldPieces, heldPlace, moodOf, priorChart, priorQuestion, questionHistory,
  resizeBy, rootActions, settleLast, slashCommand, stopLast, type Browse, type Grip, type Piece, type Point, type Size,
  type Turn,
} from "./conversation";
import { TidyChecklist } from "./TidyChecklist";
import type { AskReply, ChartAsk, UiAct } from "./types";

export type SetTurns = (update: (turns: Turn[]) => Turn[]) => void;

export interface AskBoxProps {
  enabled: boolean;
  open: boolean;
  setOpen: (open: boolean) => void;
  turns: readonly Turn[];
  // Bound to the tab whose conversation is shown, so a reply lands on the tab it was asked on.
  setTurns: SetTurns;
  fileName: string;
  headers: readonly string[];
  currentCol: string | null;
  activeIndex: number;
  onChart: (chart: ChartAsk) => void;
  onInterfaceAction: (action: UiAct) => void;
  onApplied: () => void;
  onStop: () => void;
  onHelp: () => void;
}

interface Held {
  // Where the box stands in the dock.
  left: number;
  top: number;
  // The content's size when the grip was pressed, and where it stays in the box so as not to move on screen.
  body: Size;
  bodyAt: Point;
  // The box's size less its border, which the strut holds open by its height and its margin (it has no area itself).
  strut: Size;
}

const NOT_BROWSING: Browse = { cursor: -1, draft: "", input: "" };
const ZERO: Point = { x: 0, y: 0 };

const rootFontSize = () => parseFloat(getComputedStyle(document.documentElement).fontSize) || 16;
const windowSize = (): Size => ({ w: window.innerWidth, h: window.innerHeight });

// While the button is held, hands the pointer's latest place to `apply` at most once a frame however fast the
// pointer reports, and once more on release before `done`.
function followEachFrame(apply: (m: PointerEvent) => void, done: () => void) {
  let frame = 0;
  let last: PointerEvent | null = null;
  const step = () => {
    frame = 0;
    if (last) apply(last);
  };
  trackPointer(
    (m) => {
      last = m;
      frame ||= requestAnimationFrame(step);
    },
    () => {
      cancelAnimationFrame(frame);
      step();
      done();
    },
  );
}

export function AskBox(p: AskBoxProps) {
  const { open, enabled, turns, setTurns } = p;
  const [input, setInput] = useState("");
  const [browse, setBrowse] = useState<Browse>(NOT_BROWSING);
  const [busy, setBusy] = useState(false);
  const [warming, setWarming] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [slow, setSlow] = useState(false);
  const [device, setDevice] = useState<string | null>(null);
  const [offset, setOffset] = useState<Point>(ZERO);
  const [dragging, setDragging] = useState(false);
  const [big, setBig] = useState(false);
  const [size, setSize] = useState<Size | null>(null);
  const [resizing, setResizing] = useState<Grip | null>(null);
  const [exporting, setExporting] = useState<number | null>(null);
  const counter = useRef(0);
  // Two quick Enters come before the render that shows the first as busy.
  const busyNow = useRef(false);
  const warmingNow = useRef(false);
  // The conversation the running request writes to.
  const asking = useRef<SetTurns | null>(null);
  const boxRef = useRef<HTMLDivElement>(null);
  const strutRef = useRef<HTMLDivElement>(null);
  const bodyRef = useRef<HTMLDivElement>(null);
  const reachRef = useRef<HTMLDivElement>(null);
  const inputRef = useRef<HTMLInputElement>(null);
  const logRef = useRef<HTMLDivElement>(null);
  const shown = open && enabled;

  useEffect(() => {
    api.hardware_info!().then(
      (h) => {
        const name = (h as { device?: unknown } | null)?.device;
        if (typeof name === "string" && name) setDevice(name);
      },
      () => undefined,
    );
  }, []);

  useEffect(() => {
    if (!shown) return;
    inputRef.current?.focus();
    if (warmingNow.current) return;
    warmingNow.current = true;
    setWarming(true);
    setError(null);
    api.warm_assistant!()
      .catch((e: unknown) => setError(friendlyError(e)))
      .finally(() => {
        warmingNow.current = false;
        setWarming(false);
      });
  }, [shown]);

  // The input was disabled while warming, which drops the focus.
  useEffect(() => {
    if (shown && !warming) inputRef.current?.focus();
  }, [shown, warming]);

  useEffect(() => {
    setSlow(false);
    if (!busy) return;
    const t = setTimeout(() => setSlow(true), SLOW_MS);
    return () => clearTimeout(t);
  }, [busy]);

  useEffect(() => setBrowse(NOT_BROWSING), [p.activeIndex]);

  useEffect(() => {
    const log = logRef.current;
    if (log) log.scrollTop = log.scrollHeight;
  }, [turns, busy, shown]);

  // While the box is dragged or a grip is held its place and size are written to its element at each frame and kept
  // here, outside React: a move or a new size then costs the box alone, without drawing the whole conversation again
  // each frame. A drawing that comes meanwhile (a reply, a poll) reads them, so it never puts back where it started.
  const held = useRef<{ size: Size | null; offset: Point } | null>(null);
  // While a grip is held: where the box and its content stand.
  const pin = useRef<Held | null>(null);
  const shownSize = held.current ? held.current.size : size;
  const shownOffset = held.current?.offset ?? offset;
  const offsetRef = useRef(offset);
  offsetRef.current = shownOffset;
  // Where the box sits with no offset: its rectangle less the offset in force.
  const rest = useCallback(() => {
    const r = boxRef.current!.getBoundingClientRect();
    return { left: r.left - offsetRef.current.x, top: r.top - offsetRef.current.y, w: r.width, h: r.height };
  }, []);
  const reclamp = useCallback(() => {
    if (!boxRef.current) return;
    const o = offsetRef.current;
    if (o.x === 0 && o.y === 0) return;
    const next = clampOffset(o, rest(), windowSize());
    if (next.x !== o.x || next.y !== o.y) setOffset(next);
  }, [rest]);
  useLayoutEffect(reclamp, [big, reclamp]);
  useEffect(() => {
    if (!shown) return;
    window.addEventListener("resize", reclamp);
    return () => window.removeEventListener("resize", reclamp);
  }, [shown, reclamp]);

  const stop = () => {
    counter.current++;
    busyNow.current = false;
    setBusy(false);
    asking.current?.(stopLast);
    asking.current = null;
    p.onStop();
  };

  const close = () => {
    if (busy) stop();
    p.setOpen(false);
    // Closed while the head or a grip is still held: the release that follows keeps nothing, so the box opens
    // again centred, as after any close.
    held.current = null;
    pin.current = null;
    if (boxRef.current?.parentElement) delete boxRef.current.parentElement.dataset.reach;
    setResizing(null);
    setOffset(ZERO);
  };
  useEscape(close, shown);

  const submit = async (raw: string) => {
    const text = raw.trim();
    if (!text || busyNow.current) return;
    const set = setTurns;
    const slash = slashCommand(text);
    setInput("");
    setBrowse(NOT_BROWSING);
    setError(null);
    if (slash === "clear") {
      set(() => []);
      api.clear_ask!().catch(() => undefined);
      return;
    }
    if (slash) {
      set((t) => [...t, commandTurn(text, slash)]);
      return;
    }
    busyNow.current = true;
    setBusy(true);
    const id = ++counter.current;
    const chart = priorChart(turns);
    const prior = priorQuestion(turns);
    asking.current = set;
    set((t) => [...t, { q: text, a: "", ok: false, pending: true }]);
    let reply: AskReply;
    try {
      reply = (await api.ask!(text, chart, prior, p.currentCol)) as AskReply;
    } catch (e) {
      if (id !== counter.current) return;
      asking.current = null;
      busyNow.current = false;
      set((t) => settleLast(t, failedTurn(text, friendlyError(e))));
      setBusy(false);
      return;
    }
    if (id !== counter.current) return;
    asking.current = null;
    busyNow.current = false;
    set((t) => settleLast(t, answeredTurn(text, reply, prior)));
    setBusy(false);
    if (reply.chart) p.onChart(reply.chart);
    for (const action of rootActions(reply)) p.onInterfaceAction(action);
    if (reply.node !== null && reply.node !== undefined) p.onApplied();
  };

  const finish = (index: number, message: string) =>
    setTurns((t) => t.map((turn, i) => (i === index ? { ...turn, a: message, done: true } : turn)));

  const saveAnswer = async (index: number, sql: string) => {
    let dest: unknown;
    try {
      dest = await api.pick_save!({ defaultPath: answerFileName(p.fileName), filters: ANSWER_FILTERS });
    } catch (e) {
      setError(friendlyError(e));
      return;
    }
    if (typeof dest !== "string" || !dest) return;
    setExporting(index);
    try {
      await api.export_sql!(sql, dest, false);
    } catch (e) {
      setError(friendlyError(e));
    } finally {
      setExporting(null);
    }
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if ((e.key !== "ArrowUp" && e.key !== "ArrowDown") || e.altKey || e.metaKey || e.ctrlKey || e.shiftKey) return;
    const next = browseHistory(questionHistory(turns), { ...browse, input }, e.key === "ArrowUp" ? "older" : "newer");
    if (!next) return;
    e.preventDefault();
    setBrowse(next);
    setInput(next.input);
  };

  // Follows the pointer at most once a frame, by the box's transform alone: nothing in it is laid out again.
  const startDrag = (e: ReactPointerEvent) => {
    if (e.button !== 0 || (e.target as HTMLElement).closest("button")) return;
    e.preventDefault();
    const from = { x: e.clientX, y: e.clientY, offset: offsetRef.current, rest: rest() };
    held.current = { size, offset: from.offset };
    setDragging(true);
    followEachFrame(
      (m) => {
        const box = boxRef.current;
        if (!box || !held.current) return;
        const next = clampOffset({ x: from.offset.x + m.clientX - from.x, y: from.offset.y + m.clientY - from.y }, from.rest, windowSize());
        held.current.offset = next;
        offsetRef.current = next;
        box.style.transform = `translate(${next.x}px, ${next.y}px)`;
      },
      () => {
        const final = held.current;
        held.current = null;
        if (final) setOffset(final.offset);
        setDragging(false);
      },
    );
  };

  // While a grip is held the box is pinned where it stands and takes its size from a strut of no area, and its content
  // keeps the size and the place on screen it had, clipped by the box: only the strips along the edges that moved are
  // painted again. A box given its size directly is painted again whole at each new size, with the grid under it (two
  // thirds of a frame in this window, which paints in software), and a conversation laid out at each new size adds its
  // own. The content is laid out at the new size on release. A box whose west or north edge moves is painted again
  // whole as well, so past those edges the frame grows by pieces laid beside the box (`heldPieces`).
  const startResize = (grip: Grip) => (e: ReactPointerEvent) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    const box = boxRef.current!;
    const dockEl = box.parentElement!;
    const r = box.getBoundingClientRect();
    const dock = dockEl.getBoundingClientRect();
    const border = { w: r.width - box.clientWidth, h: r.height - box.clientHeight };
    const start = { rect: r, size: { w: r.width, h: r.height }, offset: offsetRef.current };
    const pinned = (next: { size: Size; offset: Point }) => {
      const { box: at, pieces: reach } = heldPieces(r, heldPlace(start, next), next.size);
      const held: Held = {
        left: at.left - dock.left,
        top: at.top - dock.top,
        body: { w: box.clientWidth, h: box.clientHeight },
        bodyAt: { x: r.left - at.left, y: r.top - at.top },
        strut: { w: at.right - at.left - border.w, h: at.bottom - at.top - border.h },
      };
      return { held, reach };
    };
    // Lays the pieces, writing to each only what changed: a piece left as it was is not painted again.
    const laid = new Map<string, { el: HTMLDivElement; look: string; at: string[] }>();
    const lay = (reach: Piece[]) => {
      const into = reachRef.current;
      if (!into) return;
      const now = new Set<string>();
      for (const p of reach) {
        now.add(p.key);
        let piece = laid.get(p.key);
        if (!piece) {
          const el = document.createElement("div");
          el.className = "ask-reach";
          into.append(el);
          piece = { el, look: "", at: [] };
          laid.set(p.key, piece);
        }
        const { el } = piece;
        const look = `${p.sides} ${p.corners.join(" ")}`;
        if (piece.look !== look) {
          piece.look = look;
          el.dataset.sides = p.sides;
          el.style.borderWidth = ["t", "r", "b", "l"].map((side) => (p.sides.includes(side) ? "1px" : "0")).join(" ");
          el.style.borderRadius = ["tl", "tr", "br", "bl"].map((c) => (p.corners.includes(c) ? "var(--radius-overlay)" : "0")).join(" ");
        }
        const at = [p.rect.left - dock.left, p.rect.top - dock.top, p.rect.right - p.rect.left, p.rect.bottom - p.rect.top].map((v) => `${v}px`);
        (["left", "top", "width", "height"] as const).forEach((prop, i) => {
          if (piece.at[i] !== at[i]) el.style[prop] = at[i]!;
        });
        piece.at = at;
        if (el.hidden) el.hidden = false;
      }
      for (const [key, { el }] of laid) if (!now.has(key) && !el.hidden) el.hidden = true;
    };
    const first = pinned(start);
    held.current = { size, offset: start.offset };
    pin.current = first.held;
    setResizing(grip);
    const rem = rootFontSize();
    let reached = "";
    followEachFrame(
      (m) => {
        const strut = strutRef.current;
        const body = bodyRef.current;
        if (!box.isConnected || !strut || !body || !held.current) return;
        const next = resizeBy(grip, start, m.clientX - e.clientX, m.clientY - e.clientY, windowSize(), rem);
        held.current = next;
        offsetRef.current = next.offset;
        const { held: p, reach } = pinned(next);
        pin.current = p;
        // The box's own look on a side the pieces carry changes only when they come or go.
        const west = reach.some((piece) => piece.key.startsWith("w"));
        const north = reach.some((piece) => piece.key.includes("|n"));
        const now = `${west ? "w" : ""}${north ? "n" : ""}`;
        if (now !== reached) {
          reached = now;
          if (now) dockEl.dataset.reach = now;
          else delete dockEl.dataset.reach;
        }
        lay(reach);
        box.style.left = `${p.left}px`;
        box.style.top = `${p.top}px`;
        body.style.left = `${p.bodyAt.x}px`;
        body.style.top = `${p.bodyAt.y}px`;
        strut.style.marginLeft = `${p.strut.w}px`;
        strut.style.height = `${p.strut.h}px`;
      },
      () => {
        const final = held.current;
        held.current = null;
        pin.current = null;
        delete dockEl.dataset.reach;
        if (final) {
          setSize(final.size);
          setOffset(final.offset);
        }
        setResizing(null);
      },
    );
  };

  if (!open) {
    return (
      <button
        type="button"
        className="ask-hair"
        disabled={!enabled}
        title={enabled ? "Ask about this file in plain English" : "Ready once the file has finished loading"}
        onClick={() => p.setOpen(true)}
      >
        <TumoFace mood="idle" />
        <span>Ask about this file</span>
      </button>
    );
  }
  if (!enabled) return null;

  const mood = moodOf({ warming, error, busy, slow, input, turns });
  const info = `Answers come from an assistant running on this computer${device ? `, using ${device}` : ""}. Nothing about your file leaves it.`;
  const offered = busy ? [] : commandsFor(input);
  const name = p.fileName.split(/[/\\]/).at(-1) ?? "";
  return (
    <div
      className={`ask-dock open${dragging ? " dragging" : ""}${resizing ? " resizing" : ""}${big ? " big" : ""}`}
      data-grip={resizing ?? undefined}
    >
      {/* The pieces of a held frame past the box's west or north edge, laid at each frame outside React, before the
          box, which covers where they run on under it. */}
      {resizing && /[nw]/.test(resizing) && <div className="ask-reaches" ref={reachRef} aria-hidden="true" />}
      <div
        ref={boxRef}
        className={resizing ? "ask-box resizing" : dragging ? "ask-box dragging" : "ask-box"}
        role="dialog"
        aria-label="Ask about this file"
        style={
          resizing && pin.current
            ? { left: pin.current.left, top: pin.current.top }
            : {
                transform: `translate(${shownOffset.x}px, ${shownOffset.y}px)`,
                ...(shownSize ? { width: shownSize.w, height: shownSize.h } : {}),
              }
        }
      >
        {GRIPS.map((g) => (
          <div key={g} className={`ask-grip ask-grip-${g}`} data-grip={g} aria-hidden="true" onPointerDown={startResize(g)} />
        ))}
        <div
          className="ask-strut"
          ref={strutRef}
          style={resizing && pin.current ? { marginLeft: pin.current.strut.w, height: pin.current.strut.h } : undefined}
        />
        <div
          className="ask-body"
          ref={bodyRef}
          style={
            resizing && pin.current
              ? { width: pin.current.body.w, height: pin.current.body.h, left: pin.current.bodyAt.x, top: pin.current.bodyAt.y }
              : undefined
          }
        >
          <div className="ask-head" onPointerDown={startDrag}>
            <TumoFace mood={mood} />
            <span className="ask-name">Tumo</span>
            {name && (
              <span className="ask-file tag" title={p.fileName}>
                {name}
              </span>
            )}
            <span className="ask-info" title={info}>
              {info}
            </span>
            <button
              type="button"
              className="ask-expand"
              title={big ? "Make smaller" : "Make bigger"}
              aria-label={big ? "Make smaller" : "Make bigger"}
              onClick={() => {
                setSize(null);
                setBig((b) => !b);
              }}
            >
              {big ? "▭" : "▢"}
            </button>
            <CloseButton onClick={close} />
          </div>
          <div className="ask-log" role="log" aria-label="Conversation" aria-live="polite" ref={logRef}>
            {turns.length === 0 && !warming && (
              <div className="ask-empty">
                <div className="ask-empty-title">What would you like to know?</div>
                <div className="ask-empty-hint">
                  Use plain words, for example “total amount by region” or “show only unpaid invoices”. Type /help for more.
                </div>
              </div>
            )}
            {warming && <div className="ask-note">Starting the assistant…</div>}
            {turns.map((t, i) => (
              <div key={i} className="ask-turn">
                <div className="ask-q">{t.q}</div>
                {t.pending ? (
                  <div className="ask-dots" role="status" aria-label="Working on it">
                    <span />
                    <span />
                    <span />
                  </div>
                ) : (
                  <div className={`ask-a${t.ok ? "" : " bad"}`}>{t.a}</div>
                )}
                {t.table && <AnswerTable cols={t.table.cols} rows={t.table.rows} />}
                {t.ui && !t.done && !t.pending &&
                  (t.ui.kind === "tidy" ? (
                    <TidyChecklist value={t.ui.value} onDone={(m) => finish(i, m)} onApplied={p.onApplied} />
                  ) : (
                    <AskPreviewCard
                      kind={t.ui.kind as AskPreviewCardProps["kind"]}
                      value={t.ui.value}
                      question={t.q}
                      headers={p.headers}
                      activeIndex={p.activeIndex}
                      onDone={(m) => finish(i, m)}
                      onApplied={p.onApplied}
                    />
                  ))}
                {t.help && (
                  <button type="button" className="tb ask-help" onClick={p.onHelp}>
                    See everything Tumo can do
                  </button>
                )}
                {t.sql && !t.pending && (
                  <details className="ask-sql">
                    <summary>Show the query</summary>
                    <pre>{t.sql}</pre>
                    <button
                      type="button"
                      className="tb"
                      title="Save the full answer as a file"
                      disabled={exporting !== null}
                      onClick={() => void saveAnswer(i, t.sql!)}
                    >
                      {exporting === i ? "Saving" : "Export"}
                    </button>
                  </details>
                )}
              </div>
            ))}
            {error && <Notice tone="bad" headline={error} onDismiss={() => setError(null)} />}
          </div>
          {offered.length > 0 && (
            <ul className="ask-commands" role="listbox" aria-label="Commands">
              {offered.map((c) => (
                <li key={c.name} role="option" aria-selected={false}>
                  <button type="button" onClick={() => void submit(c.name)}>
                    <span className="ask-command">{c.name}</span> <span className="ask-command-hint">{c.hint}</span>
                  </button>
                </li>
              ))}
            </ul>
          )}
          <form
            className="ask-form"
            onSubmit={(e) => {
              e.preventDefault();
              void submit(input);
            }}
          >
            <input
              ref={inputRef}
              className="ask-input"
              placeholder="Type a question or a command…"
              aria-label="Your question"
              value={input}
              disabled={warming}
              onChange={(e) => {
                setInput(e.target.value);
                setBrowse(NOT_BROWSING);
              }}
              onKeyDown={onKeyDown}
            />
            {busy ? (
              <button type="button" className="tb" title="Stop answering and keep what is already here" onClick={stop}>
                Stop
              </button>
            ) : (
              <button type="submit" className="tb accent" disabled={warming || !input.trim()}>
                Ask
              </button>
            )}
          </form>
        </div>
      </div>
    </div>
  );
}

function AnswerTable({ cols, rows }: { cols: readonly string[]; rows: readonly (readonly string[])[] }) {
  return (
    <div className="ask-table-wrap">
      <table className="ask-table">
        <thead>
          <tr>
            {cols.map((c, i) => (
              <th key={i}>{c}</th>
            ))}
          </tr>
        </thead>
        <tbody>
          {rows.slice(0, TABLE_ROWS_SHOWN).map((r, i) => (
            <tr key={i}>
              {r.map((v, j) => (
                <td key={j}>{v}</td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

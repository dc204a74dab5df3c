// The guided tour: a card beside each part of the window it explains, the part cut out of a dimmed overlay.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { holeRect, placeTourCard, TOUR_CARD_HEIGHT, TOUR_CARD_WIDTH, tourSteps, type Rect, type TourStep, type TryAction } from "./tour";

function measure(step: TourStep | undefined): Rect | null {
  const el = step?.target?.(document);
  if (!el) return null;
  const r = el.getBoundingClientRect();
  return holeRect({ left: r.left, top: r.top, width: r.width, height: r.height });
}

export function Tour({
  onClose,
  onTry,
  fileHasRows,
  onLoadSample,
  steps: given,
}: {
  onClose: () => void;
  onTry: (action: TryAction) => void;
  fileHasRows: boolean;
  onLoadSample: () => Promise<unknown>;
  steps?: readonly TourStep[];
}) {
  // Fixed when the tour opens: parts that come and go while it runs do not change the count.
  const [steps] = useState(() => tourSteps(document, given));
  const [at, setAt] = useState(0);
  const [hole, setHole] = useState<Rect | null>(null);
  const [cardHeight, setCardHeight] = useState(TOUR_CARD_HEIGHT);
  const [size, setSize] = useState({ w: window.innerWidth, h: window.innerHeight });
  const [loading, setLoading] = useState(false);
  const card = useRef<HTMLDivElement>(null);
  const next = useRef<HTMLButtonElement>(null);
  const step = steps[at];
  const last = at >= steps.length - 1;

  useLayoutEffect(() => {
    setHole(measure(step));
    const h = card.current?.getBoundingClientRect().height;
    if (h) setCardHeight(h);
    next.current?.focus();
  }, [step, size]);

  useEffect(() => {
    const resize = () => setSize({ w: window.innerWidth, h: window.innerHeight });
    window.addEventListener("resize", resize);
    return () => window.removeEventListener("resize", resize);
  }, []);

  const forward = () => (last ? onClose() : setAt((i) => i + 1));
  const keys = useRef<(e: KeyboardEvent) => void>(() => undefined);
  keys.current = (e) => {
    if (e.key === "ArrowRight" || (e.key === "Enter" && !(e.target instanceof HTMLButtonElement))) forward();
    else if (e.key === "ArrowLeft") setAt((i) => Math.max(0, i - 1));
    else if (e.key === "Escape") onClose();
    else return;
    e.preventDefault();
    e.stopPropagation();
  };
  useEffect(() => {
    const on = (e: KeyboardEvent) => keys.current(e);
    window.addEventListener("keydown", on, true);
    return () => window.removeEventListener("keydown", on, true);
  }, []);

  if (!step) return null;
  const place = placeTourCard(hole, size.w, size.h, cardHeight);
  const counter = `${step.kicker ? `${step.kicker} · ` : ""}${at + 1} of ${steps.length}`;
  return (
    <div className="tour" role="dialog" aria-modal="true" aria-label="Tour of Zarnu">
      {hole ? (
        <div className="tour-hole" style={{ left: hole.left, top: hole.top, width: hole.width, height: hole.height }} />
      ) : (
        <div className="tour-dim" />
      )}
      <div ref={card} className="tour-card" style={{ left: place.left, top: place.top, width: TOUR_CARD_WIDTH }}>
        <div className="tour-head">
          <span className="tour-count">{counter}</span>
          <button type="button" className="close-x sm" title="End the tour" aria-label="End the tour" onClick={onClose}>
            ×
          </button>
        </div>
        <div className="tour-title">{step.title}</div>
        <div className="tour-body">{step.body}</div>
        {at === 0 && !fileHasRows ? (
          <button
            type="button"
            className="tb"
            disabled={loading}
            onClick={() => {
              setLoading(true);
              onLoadSample().finally(() => setLoading(false));
            }}
          >
            {loading ? "Loading" : "Load a sample file to follow along"}
          </button>
        ) : (
          step.tryButton && (
            <button
              type="button"
              className="tb"
              onClick={() => {
                onClose();
                onTry(step.tryButton!.action);
              }}
            >
              {step.tryButton.label}
            </button>
          )
        )}
        <div className="tour-foot">
          <span className="tour-dots" aria-hidden="true">
            {steps.map((s, i) => (
              <span key={s.title} className={i === at ? "tour-dot on" : i < at ? "tour-dot done" : "tour-dot"} />
            ))}
          </span>
          {at > 0 && (
            <button type="button" className="tb" onClick={() => setAt((i) => i - 1)}>
              Back
            </button>
          )}
          <button ref={next} type="button" className="tb accent" onClick={forward}>
            {last ? "Finish" : "Next"}
          </button>
        </div>
      </div>
    </div>
  );
}

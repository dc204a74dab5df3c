// The strip of four first steps above the grid, until all are tried or the user hides it.
import { useState } from "react";
import { FIRST_STEPS, firstStepsNote, hideSteps, readStepsHidden, readTried, writeTried, type FirstStep } from "./catalogue";

export function FirstSteps({ ready, onRun }: { ready: boolean; onRun: (id: FirstStep["id"]) => void }) {
  const [tried, setTried] = useState<string[]>(() => readTried());
  const [hidden, setHidden] = useState(() => readStepsHidden());
  if (!ready || hidden || tried.length >= FIRST_STEPS.length) return null;
  const run = (id: FirstStep["id"]) => {
    const next = FIRST_STEPS.map((s) => s.id).filter((s) => s === id || tried.includes(s));
    setTried(next);
    writeTried(next);
    onRun(id);
  };
  return (
    <div className="first-steps" role="region" aria-label="Things worth trying">
      <span className="first-steps-note">{firstStepsNote(tried)}</span>
      {FIRST_STEPS.map((s) => {
        const done = tried.includes(s.id);
        return (
          <button key={s.id} type="button" className={done ? "tb first-step done" : "tb first-step"} title={s.tip} onClick={() => run(s.id)}>
            {done && <span aria-hidden="true">✓ </span>}
            {s.title}
          </button>
        );
      })}
      <button
        type="button"
        className="close-x sm"
        title="Hide these"
        aria-label="Hide these"
        onClick={() => {
          hideSteps();
          setHidden(true);
        }}
      >
        ×
      </button>
    </div>
  );
}

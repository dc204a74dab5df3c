// The tidy answer's steps as a checklist: the ticked ones are run in their order as one plan.
import { useEffect, useRef, useState } from "react";
import { api } from "../commands/call";
import { friendlyError } from "../commands/errors";
import { Notice } from "../components/basics";
import { LEFT_AS_IT_WAS, tickedPlan, tidyButton, tidySteps } from "./cards";
import type { AskReply } from "./types";

export interface TidyChecklistProps {
  value: string; // JSON text of [{say, intent}]
  onDone: (message: string) => void;
  onApplied: () => void;
}

export function TidyChecklist({ value, onDone, onApplied }: TidyChecklistProps) {
  const [steps] = useState(() => tidySteps(value));
  const [ticked, setTicked] = useState(() => steps.map(() => true));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const live = useRef(true);
  useEffect(
    () => () => {
      live.current = false;
    },
    [],
  );

  const count = ticked.filter(Boolean).length;
  const button = tidyButton(count, steps.length, busy);
  const apply = async () => {
    setBusy(true);
    setError(null);
    let reply: AskReply;
    try {
      reply = (await api.apply_plan!(tickedPlan(steps, ticked))) as AskReply;
    } catch (reason) {
      if (live.current) {
        setError(friendlyError(reason));
        setBusy(false);
      }
      return;
    }
    if (!live.current) return;
    setBusy(false);
    onApplied();
    onDone(reply.say);
  };

  return (
    <section className="ask-card ask-tidy" aria-label="Tidy this file">
      <ul className="ask-tidy-list">
        {steps.map((s, i) => (
          <li key={i}>
            <label className="ask-tidy-step">
              <input
                type="checkbox"
                checked={ticked[i]}
                disabled={busy}
                onChange={(e) => {
                  const on = e.target.checked;
                  setTicked((t) => t.map((v, j) => (j === i ? on : v)));
                }}
              />
              <span>{s.say}</span>
            </label>
          </li>
        ))}
      </ul>
      <p className="ask-card-note">Every step lands in the timeline, so you can step back through any of them.</p>
      {error !== null && <Notice tone="bad" headline={error} />}
      <div className="ask-card-foot">
        <button type="button" className="tb" disabled={busy} onClick={() => onDone(LEFT_AS_IT_WAS)}>
          Cancel
        </button>
        <button type="button" className="tb accent" disabled={button.disabled} onClick={() => void apply()}>
          {button.text}
        </button>
      </div>
    </section>
  );
}

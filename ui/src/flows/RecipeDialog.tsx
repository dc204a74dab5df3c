// Ticking which steps a recipe keeps: saving this tab's steps, replaying a recipe file on this tab, or copying
// steps from one open tab to others.
import { useEffect, useRef, useState } from "react";
import { Checkbox } from "../components/basics";
import { TEXT_INPUT } from "../components/inputs";
import { countText } from "../commands/format";
import { FlowModal, isConfirmKey } from "./Modal";
import {
  canConfirm,
  initialTicks,
  stepsOf,
  tickedSteps,
  withSource,
  type RecipeChoice,
  type RecipeInput,
} from "./ticks";

const plural = (n: number, one: string) => `${countText(n)} ${n === 1 ? one : `${one}s`}`;

export function recipeTitle(input: RecipeInput): string {
  if (input.mode === "save") return "Save recipe";
  if (input.mode === "apply") return "Apply recipe";
  return input.onlyTarget !== undefined && input.onlyTarget !== null
    ? "Apply steps from another tab"
    : "Apply steps to other tabs";
}

export function recipeDescription(input: RecipeInput): string {
  if (input.mode === "save") return "Tick the steps to include in this recipe";
  if (input.mode === "apply") return input.name ? `Recipe: ${input.name}` : "Tick the steps to replay on this sheet";
  return input.onlyTarget !== undefined && input.onlyTarget !== null
    ? "This tab has no steps yet. Take them from a tab that does."
    : "Pick the steps once, then every tab to run them on";
}

export function RecipeDialog({
  input,
  onConfirm,
  onClose,
}: {
  input: RecipeInput;
  onConfirm: (choice: RecipeChoice) => void;
  onClose: () => void;
}) {
  const [ticks, setTicks] = useState(() => initialTicks(input));
  const [name, setName] = useState(input.name ?? "");
  const tabs = input.tabs ?? [];
  const steps = stepsOf(input, ticks.source);
  // The source's number of steps changing (its recipe read again) ticks every step again.
  const seenCount = useRef(steps.length);
  useEffect(() => {
    if (input.mode !== "tabs" || seenCount.current === steps.length) return;
    seenCount.current = steps.length;
    if (ticks.source !== null) setTicks(withSource(input, ticks.source));
  }, [input, steps.length, ticks.source]);
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (input.mode === "save") field.current?.focus();
  }, [input.mode]);

  const ticked = tickedSteps(ticks);
  const allowed = canConfirm(input.mode, ticks);
  const confirm = () => {
    if (!allowed) return;
    const trimmed = name.trim();
    onConfirm({
      keep: ticked,
      name: trimmed === "" ? null : trimmed,
      ...(input.mode === "tabs" ? { source: ticks.source!, targets: ticks.targets } : {}),
    });
  };
  const allSteps = steps.length > 0 && ticked.length === steps.length;
  const others = tabs.filter((t) => t.id !== ticks.source);
  const allTargets = others.length > 0 && others.every((t) => ticks.targets.includes(t.id));
  const setStep = (i: number, on: boolean) =>
    setTicks((t) => ({ ...t, steps: t.steps.map((v, j) => (j === i ? on : v)) }));
  const setTarget = (id: number, on: boolean) =>
    setTicks((t) => ({
      ...t,
      targets: on ? others.map((o) => o.id).filter((o) => o === id || t.targets.includes(o)) : t.targets.filter((x) => x !== id),
    }));

  return (
    <FlowModal
      className="recipe-modal"
      icon="☰"
      title={recipeTitle(input)}
      onClose={onClose}
      onKeyDown={(e) => {
        if (isConfirmKey(e)) {
          e.preventDefault();
          confirm();
        }
      }}
    >
      <div className="dlg-body">
        <p className="flow-desc">{recipeDescription(input)}</p>
        {input.mode === "tabs" && (
          <label className="flow-field">
            <span className="flow-label">Steps from</span>
            <select
              className="flow-input"
              value={ticks.source ?? ""}
              onChange={(e) => {
                const id = Number(e.target.value);
                seenCount.current = stepsOf(input, id).length;
                setTicks(withSource(input, id));
              }}
            >
              {tabs.map((t) => (
                <option key={t.id} value={t.id}>
                  {t.name} ({plural(t.steps.length, "step")})
                </option>
              ))}
            </select>
          </label>
        )}
        {input.mode === "save" && (
          <input
            {...TEXT_INPUT}
            ref={field}
            className="flow-input"
            aria-label="Recipe name"
            placeholder="Recipe name (optional)"
            value={name}
            onFocus={(e) => e.target.select()}
            onChange={(e) => setName(e.target.value)}
          />
        )}
        <div className="recipe-list-head">
          <span className="flow-label">{input.mode === "save" ? "Steps to save" : "Steps to apply"}</span>
          <button
            type="button"
            className="tb ghost"
            onClick={() => setTicks((t) => ({ ...t, steps: t.steps.map(() => !allSteps) }))}
          >
            {allSteps ? "Unselect all" : "Select all"}
          </button>
        </div>
        <ol className="recipe-steps">
          {steps.map((s, i) => (
            <li key={i} className={ticks.steps[i] ? "recipe-step" : "recipe-step excluded"} title={s.label}>
              <Checkbox checked={!!ticks.steps[i]} onChange={(on) => setStep(i, on)} />
              <span className="recipe-pos">{i + 1}</span>
              <span className={`recipe-kind k-${s.kind}`} aria-hidden="true" />
              <span className="recipe-label">{s.label}</span>
            </li>
          ))}
        </ol>
        {input.mode === "tabs" && (
          <>
            <div className="recipe-list-head">
              <span className="flow-label">
                Apply them to {countText(ticks.targets.length)} of {plural(others.length, "tab")}
              </span>
              <button
                type="button"
                className="tb ghost"
                onClick={() => setTicks((t) => ({ ...t, targets: allTargets ? [] : others.map((o) => o.id) }))}
              >
                {allTargets ? "Unselect all" : "Select all"}
              </button>
            </div>
            <div className="recipe-targets">
              {others.map((t) => (
                <Checkbox
                  key={t.id}
                  checked={ticks.targets.includes(t.id)}
                  onChange={(on) => setTarget(t.id, on)}
                  label={t.name}
                />
              ))}
            </div>
          </>
        )}
      </div>
      <div className="dlg-foot">
        <div className="dlg-foot-left">
          {countText(ticked.length)} of {countText(steps.length)} chosen
        </div>
        <div className="dlg-foot-right">
          <button type="button" className="tb accent" disabled={!allowed} onClick={confirm}>
            {input.mode === "save" ? "Save" : "Apply"}
          </button>
        </div>
      </div>
    </FlowModal>
  );
}

// Which steps and tabs the recipe dialog has ticked, and how that changes when its source tab changes.

export type RecipeMode = "save" | "apply" | "tabs";

export interface RecipeStep {
  label: string;
  kind: string;
  id?: number;
}

export interface RecipeTab {
  id: number;
  name: string;
  steps: RecipeStep[];
}

export interface RecipeInput {
  mode: RecipeMode;
  name?: string | null;
  steps?: RecipeStep[];
  // How many of the first steps are ticked at first; all when absent.
  initial?: number;
  tabs?: RecipeTab[];
  source?: number | null;
  // Tabs mode, when the current tab has no steps: the one tab that takes them.
  onlyTarget?: number | null;
}

export interface Ticks {
  source: number | null;
  steps: boolean[];
  targets: number[];
}

export interface RecipeChoice {
  keep: number[];
  name: string | null;
  source?: number;
  targets?: number[];
}

export function startSource(input: RecipeInput): number | null {
  const tabs = input.tabs ?? [];
  if (input.source !== undefined && input.source !== null && tabs.some((t) => t.id === input.source)) return input.source;
  return (tabs.find((t) => t.steps.length > 0) ?? tabs[0])?.id ?? null;
}

export function stepsOf(input: RecipeInput, source: number | null): RecipeStep[] {
  if (input.mode !== "tabs") return input.steps ?? [];
  return input.tabs?.find((t) => t.id === source)?.steps ?? [];
}

function targetsFor(input: RecipeInput, source: number | null): number[] {
  const tabs = input.tabs ?? [];
  if (input.onlyTarget !== undefined && input.onlyTarget !== null && input.onlyTarget !== source)
    return tabs.some((t) => t.id === input.onlyTarget) ? [input.onlyTarget] : [];
  return tabs.filter((t) => t.id !== source).map((t) => t.id);
}

export function initialTicks(input: RecipeInput): Ticks {
  const source = input.mode === "tabs" ? startSource(input) : null;
  const steps = stepsOf(input, source);
  const n = Math.min(input.initial ?? steps.length, steps.length);
  return {
    source,
    steps: steps.map((_, i) => i < n),
    targets: input.mode === "tabs" ? targetsFor(input, source) : [],
  };
}

// A new source, or a new number of steps for it: every step ticked, the targets every other tab (or the only one).
export function withSource(input: RecipeInput, source: number): Ticks {
  return { source, steps: stepsOf(input, source).map(() => true), targets: targetsFor(input, source) };
}

export function tickedSteps(ticks: Ticks): number[] {
  return ticks.steps.flatMap((on, i) => (on ? [i] : []));
}

export function canConfirm(mode: RecipeMode, ticks: Ticks): boolean {
  return ticks.steps.some((t) => t) && (mode !== "tabs" || ticks.targets.length > 0);
}

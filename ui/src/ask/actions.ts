import type { ChartAsk, UiAct } from "./types";

// What the root lends the assistant's actions; the root builds it from what it already has.
export interface AssistantRoot {
  [entry: string]: unknown;
}

// Carries out one interface action of an answer.
export function carryOut(_action: UiAct, _root: AssistantRoot): void {}

// Opens the summary panel seeded with the chart answer.
export function showChart(_chart: ChartAsk, _root: AssistantRoot): void {}

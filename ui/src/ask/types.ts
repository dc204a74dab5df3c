// The reply of `ask` and `apply_plan` as the back end writes it.
export interface UiAct {
  kind: string;
  value: string; // arguments joined by tab characters
}

export interface ChartAsk {
  col: string;
  measure: string | null;
  agg: string;
  kind: string;
  split: string | null;
}

export interface AskTable {
  cols: string[];
  rows: string[][];
  truncated: boolean;
  ms: number;
}

export interface AskReply {
  say: string;
  ok: boolean;
  node: number | null;
  chart: ChartAsk | null;
  ui: UiAct | null;
  sql: string | null;
  table: AskTable | null;
  more?: UiAct[];
}

// Interface actions the box shows as a card in the answer instead of handing them to the root.
export const CARD_KINDS = ["join", "compare", "stack", "tonumber", "split", "tidy"] as const;
export type CardKind = (typeof CARD_KINDS)[number];
export const isCardKind = (kind: string): kind is CardKind => (CARD_KINDS as readonly string[]).includes(kind);

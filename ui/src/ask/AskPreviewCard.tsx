import type { CardKind } from "./types";

export interface AskPreviewCardProps {
  kind: Exclude<CardKind, "tidy">;
  value: string;
  question: string;
  headers: readonly string[];
  activeIndex: number;
  onDone: (message: string) => void;
  onApplied: () => void;
}

export function AskPreviewCard(_props: AskPreviewCardProps) {
  return null;
}

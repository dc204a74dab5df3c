export interface TidyChecklistProps {
  value: string; // JSON text of [{say, intent}]
  onDone: (message: string) => void;
  onApplied: () => void;
}

export function TidyChecklist(_props: TidyChecklistProps) {
  return null;
}

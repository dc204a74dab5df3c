// The one confirmation of the interface: a title, a sentence, an optional "remember" checkbox and its actions,
// plain ones first and accent ones last.
import { Checkbox } from "./basics";
import { Dialog } from "./Dialog";

export interface Choice {
  label: string;
  run: () => void;
  accent?: boolean;
  danger?: boolean;
}

export function orderChoices<T extends { accent?: boolean }>(actions: readonly T[]): T[] {
  return [...actions.filter((a) => !a.accent), ...actions.filter((a) => a.accent)];
}

export function ChoiceDialog({
  title,
  body,
  actions,
  onClose,
  remember,
}: {
  title: string;
  body: string;
  actions: readonly Choice[];
  onClose: () => void;
  remember?: { label: string; checked: boolean; set: (v: boolean) => void };
}) {
  return (
    <Dialog
      title={title}
      size="small"
      onClose={onClose}
      className="choice-dialog"
      footerLeft={remember && <Checkbox checked={remember.checked} onChange={remember.set} label={remember.label} />}
      footerRight={orderChoices(actions).map((a) => (
        <button
          key={a.label}
          type="button"
          className={["tb", a.accent ? "accent" : "", a.danger ? "danger" : ""].filter(Boolean).join(" ")}
          onClick={a.run}
        >
          {a.label}
        </button>
      ))}
    >
      <p className="choice-body">{body}</p>
    </Dialog>
  );
}

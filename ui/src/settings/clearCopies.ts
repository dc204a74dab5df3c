// Clearing the working copies: what they take is said first, and nothing is removed until the user agrees.
import { run } from "../commands/call";
import type { Choice } from "../components/ChoiceDialog";

export interface WorkFiles {
  dir: string;
  files: number;
  size: string;
}

export function clearCopiesBody(info: WorkFiles): string {
  if (info.files === 0) return "There are no working copies to clear right now.";
  return (
    "So that big files open quickly, Zarnu keeps its own copy of everything you have opened. There is " +
    `${info.size} of it right now.\n\n` +
    "Clearing it removes every copy except the files you have open. Nothing happens to your own files.\n\n" +
    `The copies are kept in:\n${info.dir}`
  );
}

export interface ClearCopiesHooks {
  confirm(choice: { title: string; body: string; actions: Choice[] }): void;
  showAdvice(text: string): void;
  showError(error: unknown): void;
  // Told once copies were cleared, so figures shown elsewhere are read again.
  cleared?: () => void;
  call?: (name: string) => Promise<unknown>;
}

export async function clearWorkingCopies(h: ClearCopiesHooks): Promise<void> {
  const call = h.call ?? ((name: string) => run(name));
  let info: WorkFiles;
  try {
    info = (await call("work_files_info")) as WorkFiles;
  } catch (e) {
    h.showError(e);
    return;
  }
  const wipe = () =>
    void call("wipe_work_files").then(
      (said) => {
        h.showAdvice(String(said));
        h.cleared?.();
      },
      (e: unknown) => h.showError(e),
    );
  h.confirm({
    title: "Clear working copies",
    body: clearCopiesBody(info),
    actions: info.files === 0 ? [] : [{ label: "Clear now", accent: true, run: wipe }],
  });
}

// The flows that pick a file or folder with the native pickers and then open, create, save, export or replay
// something. Each sets the busy text while it waits and clears it on every way out, reports success with a flash
// or advice, and shows a failure as an error; a cancelled picker or a backed-out question ends a flow silently.
import { NOT_YET } from "../commands/call";
import { friendlyError } from "../commands/errors";
import { activeTab, type Status } from "../commands/status";
import { chunkNote, fileName, sampleNote, savedFilesText } from "../wording";
import { countText } from "../commands/format";
import type { RecipeChoice, RecipeInput, RecipeStep } from "./ticks";
import {
  OPEN_FILTERS,
  RECIPE_FILTER,
  SESSION_FILTER,
  TEXT_FILTER,
  FORMAT_FILTERS,
  applyTabsReport,
  defaultRecipeName,
  exportFilters,
  exportGuardText,
  exportGuardTitle,
  newFileName,
  recipeFileName,
  saveAsTarget,
  savedInPlaceText,
  stepLabel,
  stepPath,
  workFilesText,
  type ExportFormat,
  type LeakColumn,
} from "./words";

export interface Question {
  title: string;
  body: string;
  actions: ReadonlyArray<{ id: string; label: string; accent?: boolean; danger?: boolean }>;
  remember?: string;
}

export interface NumberPrompt {
  title: string;
  label: string;
  defaultValue: number;
  note: (n: number) => string | null;
}

export type SheetAnswer = { sheet: string } | { all: true } | null;

// What the flows need of the application root.
export interface FlowServices {
  call(name: string, ...params: unknown[]): Promise<unknown>;
  available(name: string): boolean;
  status(): Status | null;
  refresh(): Promise<void>;
  showError(error: unknown): void;
  // Several lines shown whole, one under another.
  showErrorLines(lines: readonly string[]): void;
  showAdvice(text: string): void;
  flash(text: string): void;
  setBusy(text: string): void;
  clearNotice(): void;
  // The answer's action id, null when the question was closed, and whether its remember box was ticked.
  ask(q: Question): Promise<{ action: string | null; remember: boolean }>;
  pickSheet(path: string, sheets: readonly string[]): Promise<SheetAnswer>;
  newFileDialog(): Promise<{ name: string; headers: string[] } | null>;
  recipeDialog(input: RecipeInput): Promise<RecipeChoice | null>;
  promptNumber?(p: NumberPrompt): Promise<number | null>;
  // The column widths kept for a file, and storing a session's widths for a file that has none yet.
  widths(file: string): Record<string, number>;
  storeWidths(file: string, widths: ReadonlyArray<readonly [string, number]>): void;
  markSaved(): void;
  // An export was accepted for this destination: its saved mark waits for the export to finish.
  exportStarted(dest: string): void;
  showFirstSteps?(): void;
  workFilesCleared?(): void;
}

// A picker's answer as a list of paths: null, a text or a list; anything else is none.
export function pickedPaths(answer: unknown): string[] {
  if (typeof answer === "string") return answer ? [answer] : [];
  if (Array.isArray(answer)) return answer.filter((p): p is string => typeof p === "string" && p !== "");
  return [];
}

function currentFile(s: Status | null): string {
  return activeTab(s)?.path ?? s?.file ?? "";
}

async function pickOne(svc: FlowServices, options: Record<string, unknown>): Promise<string | null> {
  return pickedPaths(await svc.call("pick_open", options))[0] ?? null;
}

async function pickSave(svc: FlowServices, defaultPath: string, filters: unknown[]): Promise<string | null> {
  const answer = await svc.call("pick_save", { defaultPath, filters });
  return typeof answer === "string" && answer !== "" ? answer : null;
}

// Opens one file, or one sheet of a workbook, in its own tab.
async function openOne(svc: FlowServices, path: string, sheet: string | null): Promise<void> {
  svc.clearNotice();
  svc.setBusy("opening");
  try {
    if (sheet === null) await svc.call("open_file", path);
    else await svc.call("open_sheet", path, sheet);
  } catch (e) {
    svc.setBusy("");
    svc.showError(e);
    return;
  }
  svc.setBusy("");
  await svc.refresh();
  void svc.call("fetch_rows", 0, 1).catch(() => {});
}

// Opens the paths in order. A workbook of several sheets stops the queue at the sheet picker; whatever it answers,
// the files after it are opened next.
export async function openPaths(svc: FlowServices, paths: readonly string[]): Promise<void> {
  for (const path of paths) {
    let sheets: string[];
    try {
      const answer = await svc.call("workbook_sheets", path);
      sheets = Array.isArray(answer) ? answer.filter((s): s is string => typeof s === "string") : [];
    } catch (e) {
      svc.showError(e);
      continue;
    }
    if (sheets.length <= 1) {
      await openOne(svc, path, sheets[0] ?? null);
      continue;
    }
    const chosen = await svc.pickSheet(path, sheets);
    if (chosen === null) continue;
    for (const s of "all" in chosen ? sheets : [chosen.sheet]) await openOne(svc, path, s);
  }
}

export async function openFilesFlow(svc: FlowServices): Promise<void> {
  let paths: string[];
  try {
    paths = pickedPaths(await svc.call("pick_open", { multiple: true, filters: OPEN_FILTERS }));
  } catch (e) {
    svc.showError(e);
    return;
  }
  await openPaths(svc, paths);
}

export async function newFileFlow(svc: FlowServices): Promise<void> {
  const answer = await svc.newFileDialog();
  if (!answer) return;
  try {
    const path = await pickSave(svc, newFileName(answer.name), [FORMAT_FILTERS.csv]);
    if (!path) return;
    svc.clearNotice();
    svc.setBusy("opening");
    try {
      await svc.call("new_file", path, answer.headers);
    } finally {
      svc.setBusy("");
    }
    svc.showFirstSteps?.();
    await svc.refresh();
    void svc.call("fetch_rows", 0, 1).catch(() => {});
  } catch (e) {
    svc.showError(e);
  }
}

function notYet(svc: FlowServices, command: string): boolean {
  if (svc.available(command)) return false;
  svc.showAdvice(NOT_YET);
  return true;
}

// Answers whether the file was saved; a refusal that points to Save as says so and opens it.
export async function saveInPlaceFlow(svc: FlowServices): Promise<boolean> {
  if (notYet(svc, "save_in_place")) return false;
  let reply: unknown;
  try {
    reply = await svc.call("save_in_place");
  } catch (e) {
    const text = friendlyError(e);
    if (text.includes("Save as")) {
      svc.showAdvice(text);
      await saveAsFlow(svc);
    } else svc.showError(e);
    return false;
  }
  if (reply === null || reply === undefined) return false;
  svc.markSaved();
  svc.flash(savedInPlaceText(reply as { backup?: unknown; file?: unknown }));
  return true;
}

export async function saveAsFlow(svc: FlowServices): Promise<void> {
  const { format, name } = saveAsTarget(currentFile(svc.status()) || null);
  await exportViewFlow(svc, format, name);
}

// Asks before an export writes out personal data: the answer says whether the user agreed, or null when they
// backed out. A failure of the check rejects.
export async function guardPersonalData(svc: FlowServices): Promise<{ confirmed: boolean } | null> {
  const reply = await svc.call("export_leaks");
  const cols = (Array.isArray(reply) ? reply : []) as LeakColumn[];
  if (cols.length === 0) return { confirmed: false };
  const allPartial = cols.every((c) => c.kind === "partial mask");
  const answer = await svc.ask({
    title: exportGuardTitle(cols),
    body: exportGuardText(cols),
    actions: [
      { id: "back", label: allPartial ? "Go back" : "Go back and mask", accent: true },
      { id: "export", label: "Export anyway", danger: true },
    ],
    remember: "Stop checking my exports for personal data",
  });
  if (answer.action !== "export") return null;
  if (answer.remember) {
    try {
      const settings = await svc.call("settings_get");
      await svc.call("settings_set", { ...(settings as object), warn_before_export: false });
    } catch {
      // the check stays on; the export goes ahead
    }
  }
  return { confirmed: true };
}

export async function exportViewFlow(svc: FlowServices, format: ExportFormat, name?: string): Promise<void> {
  if (notYet(svc, "export_view")) return;
  try {
    const dest = await pickSave(svc, name ?? `zarnu-export.${format}`, exportFilters(format));
    if (!dest) return;
    const guard = await guardPersonalData(svc);
    if (!guard) return;
    await svc.call("export_view", dest, guard.confirmed);
    svc.exportStarted(dest);
  } catch (e) {
    svc.showError(e);
  }
}

// Runs `body` with the busy text shown, clearing it on every way out and showing a failure.
async function busyWhile(svc: FlowServices, text: string, body: () => Promise<void>): Promise<void> {
  svc.setBusy(text);
  try {
    await body();
  } catch (e) {
    svc.showError(e);
  } finally {
    svc.setBusy("");
  }
}

function viewRows(svc: FlowServices): number {
  return svc.status()?.view_rows ?? 0;
}

function paths(reply: unknown): string[] {
  if (Array.isArray(reply)) return reply.filter((p): p is string => typeof p === "string");
  const files = (reply as { files?: unknown } | null)?.files;
  return Array.isArray(files) ? files.filter((p): p is string => typeof p === "string") : [];
}

export async function exportChunksFlow(svc: FlowServices): Promise<void> {
  if (notYet(svc, "export_csv_chunked") || !svc.promptNumber) return;
  const rows = viewRows(svc);
  const n = await svc.promptNumber({
    title: "Export in chunks",
    label: "How many rows should each file have?",
    defaultValue: 1000000,
    note: (size) => chunkNote(rows, size),
  });
  if (n === null) return;
  try {
    const dest = await pickSave(svc, "zarnu-export.csv", [FORMAT_FILTERS.csv]);
    if (!dest) return;
    await busyWhile(svc, "Exporting CSV chunks", async () => {
      const guard = await guardPersonalData(svc);
      if (!guard) return;
      const reply = await svc.call("export_csv_chunked", n, dest, guard.confirmed);
      svc.flash(savedFilesText(paths(reply)));
    });
  } catch (e) {
    svc.showError(e);
  }
}

export async function exportSplitByFlow(svc: FlowServices, col: string): Promise<void> {
  if (notYet(svc, "export_split_by")) return;
  try {
    const dir = await pickOne(svc, { directory: true, access: "write" });
    if (!dir) return;
    await busyWhile(svc, `Splitting by ${col}`, async () => {
      const guard = await guardPersonalData(svc);
      if (!guard) return;
      const reply = await svc.call("export_split_by", col, dir, "csv", guard.confirmed);
      // One record per written file: its value, path and rows.
      const n = Array.isArray(reply) ? reply.length : 0;
      svc.flash(`Saved ${countText(n)} ${n === 1 ? "file" : "files"}, one per ${col}`);
    });
  } catch (e) {
    svc.showError(e);
  }
}

export async function exportSampleFlow(svc: FlowServices): Promise<void> {
  if (notYet(svc, "export_sample") || !svc.promptNumber) return;
  const rows = viewRows(svc);
  const n = await svc.promptNumber({
    title: "Save a sample of the rows",
    label: "How many rows should the sample have?",
    defaultValue: 10000,
    note: (size) => sampleNote(rows, size),
  });
  if (n === null) return;
  try {
    const dest = await pickSave(svc, "zarnu-sample.csv", [FORMAT_FILTERS.csv]);
    if (!dest) return;
    await busyWhile(svc, "Saving a sample", async () => {
      const guard = await guardPersonalData(svc);
      if (!guard) return;
      const reply = await svc.call("export_sample", dest, n, guard.confirmed);
      const written =
        typeof reply === "number" ? reply : Number((reply as { rows?: unknown } | null)?.rows ?? Math.min(n, rows));
      svc.flash(`Saved ${fileName(dest)}, a sample of ${countText(written)} rows`);
    });
  } catch (e) {
    svc.showError(e);
  }
}

export async function saveRecordFlow(svc: FlowServices): Promise<void> {
  if (notYet(svc, "export_audit")) return;
  try {
    const dest = await pickSave(svc, "zarnu-record.txt", [TEXT_FILTER]);
    if (!dest) return;
    await svc.call("export_audit", dest);
    svc.showAdvice("Saved a record of everything done to this file.");
  } catch (e) {
    svc.showError(e);
  }
}

export async function savePrivacyScanFlow(svc: FlowServices): Promise<void> {
  if (notYet(svc, "export_privacy_report")) return;
  try {
    const dest = await pickSave(svc, "zarnu-privacy-scan.txt", [TEXT_FILTER]);
    if (!dest) return;
    await busyWhile(svc, "Scanning for personal data", async () => {
      await svc.call("export_privacy_report", dest);
      svc.showAdvice("Saved a list of the columns that look like personal data. No values from the file are in it.");
    });
  } catch (e) {
    svc.showError(e);
  }
}

export async function clearWorkingCopiesFlow(svc: FlowServices): Promise<void> {
  let info: { files?: unknown; size?: unknown; dir?: unknown };
  try {
    info = ((await svc.call("work_files_info")) ?? {}) as typeof info;
  } catch (e) {
    svc.showError(e);
    return;
  }
  const answer = await svc.ask({
    title: "Clear working copies",
    body: workFilesText(info),
    actions: [{ id: "clear", label: "Clear now", accent: true }],
  });
  if (answer.action !== "clear") return;
  try {
    const message = await svc.call("wipe_work_files");
    svc.showAdvice(typeof message === "string" ? message : "Working copies cleared.");
    svc.workFilesCleared?.();
  } catch (e) {
    svc.showError(e);
  }
}

export async function saveSessionFlow(svc: FlowServices): Promise<void> {
  try {
    const dest = await pickSave(svc, "session.zarnu", [SESSION_FILTER]);
    if (!dest) return;
    const widths = Object.entries(svc.widths(currentFile(svc.status())));
    await svc.call("save_session", dest, widths);
    svc.markSaved();
    svc.flash("Session saved");
  } catch (e) {
    svc.showError(e);
  }
}

interface SessionTab {
  file?: unknown;
  widths?: unknown;
  warning?: unknown;
}

export async function openSessionFlow(svc: FlowServices): Promise<void> {
  try {
    const path = await pickOne(svc, { filters: [SESSION_FILTER] });
    if (!path) return;
    svc.setBusy("opening");
    let reply: { tabs?: unknown; active?: unknown };
    try {
      reply = ((await svc.call("load_session", path)) ?? {}) as typeof reply;
    } finally {
      svc.setBusy("");
    }
    const tabs = Array.isArray(reply.tabs) ? (reply.tabs as SessionTab[]) : [];
    if (tabs.length === 0) return;
    const tab = tabs[typeof reply.active === "number" ? reply.active : 0] ?? tabs[0]!;
    if (typeof tab.file === "string" && Array.isArray(tab.widths)) {
      const pairs = (tab.widths as unknown[]).filter(
        (w): w is [string, number] => Array.isArray(w) && typeof w[0] === "string" && typeof w[1] === "number",
      );
      svc.storeWidths(tab.file, pairs);
    }
    await svc.refresh();
    void svc.call("fetch_rows", 0, 1).catch(() => {});
    if (typeof tab.warning === "string" && tab.warning) svc.showAdvice(tab.warning);
    else svc.flash(tabs.length === 1 ? "Session restored" : `Session restored with ${countText(tabs.length)} files`);
  } catch (e) {
    svc.showError(e);
  }
}

interface Recipe {
  version?: unknown;
  name?: unknown;
  ops?: unknown;
}

const opsOf = (r: Recipe | null): Array<Record<string, unknown>> =>
  Array.isArray(r?.ops) ? (r!.ops as Array<Record<string, unknown>>) : [];

const labelled = (ops: ReadonlyArray<Record<string, unknown>>): RecipeStep[] => ops.map((op) => stepLabel(op));

// Saves the steps from the origin to `stepId` (the current step when none), through the dialog when there are any.
export async function saveRecipeFlow(svc: FlowServices, stepId?: number): Promise<void> {
  const s = svc.status();
  try {
    const path = s ? stepPath(s.nodes, stepId ?? s.current) : [];
    if (path.length === 0) {
      const dest = await pickSave(svc, "recipe.json", [RECIPE_FILTER]);
      if (!dest) return;
      await svc.call("save_recipe", dest);
      svc.flash("Recipe saved");
      return;
    }
    const choice = await svc.recipeDialog({
      mode: "save",
      name: defaultRecipeName(currentFile(s)),
      steps: path.map((n) => ({ id: n.id, label: n.name || n.label, kind: n.kind })),
    });
    if (!choice || choice.keep.length === 0) return;
    const dest = await pickSave(svc, recipeFileName(choice.name), [RECIPE_FILTER]);
    if (!dest) return;
    const last = path[choice.keep.at(-1)!]!;
    await svc.call("save_recipe", dest, choice.name, null, last.id, choice.keep);
    const n = choice.keep.length;
    svc.flash(`Recipe saved with ${countText(n)} ${n === 1 ? "step" : "steps"}`);
  } catch (e) {
    svc.showError(e);
  }
}

export async function importRecipeFlow(svc: FlowServices): Promise<void> {
  try {
    const path = await pickOne(svc, { filters: [RECIPE_FILTER] });
    if (!path) return;
    svc.setBusy("reading recipe");
    let recipe: Recipe | null;
    try {
      recipe = (await svc.call("load_recipe", path)) as Recipe | null;
    } finally {
      svc.setBusy("");
    }
    const ops = opsOf(recipe);
    if (ops.length === 0) {
      // Shown as it stands: the sentence is the system's own.
      svc.showErrorLines(["Recipe contains no actions"]);
      return;
    }
    const name = typeof recipe?.name === "string" && recipe.name ? recipe.name : fileName(path).replace(/\.json$/i, "");
    const choice = await svc.recipeDialog({ mode: "apply", name, steps: labelled(ops) });
    if (!choice || choice.keep.length === 0) return;
    svc.setBusy("applying recipe");
    try {
      await svc.call("apply_recipe", recipe, null, choice.keep);
    } finally {
      svc.setBusy("");
    }
    await svc.refresh();
    svc.flash(`Applied ${countText(choice.keep.length)} of ${countText(ops.length)} steps from recipe`);
  } catch (e) {
    svc.showError(e);
  }
}

export async function applyToTabsFlow(svc: FlowServices): Promise<void> {
  const s = svc.status();
  const tabs = s?.tabs ?? [];
  if (tabs.length < 2) {
    svc.showAdvice("Open the other files in their own tabs to apply these steps to them");
    return;
  }
  try {
    svc.setBusy("reading steps");
    let recipes: Array<Recipe | null>;
    try {
      recipes = (await Promise.all(tabs.map((t) => svc.call("tab_recipe", t.id)))) as Array<Recipe | null>;
    } finally {
      svc.setBusy("");
    }
    const current = tabs.find((t) => t.active) ?? tabs[0]!;
    const entries = tabs.map((t, i) => ({ id: t.id, name: t.name, steps: labelled(opsOf(recipes[i] ?? null)) }));
    const hasSteps = (entries.find((e) => e.id === current.id)?.steps.length ?? 0) > 0;
    const choice = await svc.recipeDialog({
      mode: "tabs",
      tabs: entries,
      ...(hasSteps ? { source: current.id } : { onlyTarget: current.id }),
    });
    if (!choice || choice.keep.length === 0 || !choice.targets?.length || choice.source === undefined) return;
    svc.setBusy("applying steps");
    let results: Array<{ id?: number; name: string; error?: string | null }>;
    try {
      const recipe = await svc.call("tab_recipe", choice.source);
      const reply = await svc.call("apply_recipe_tabs", recipe, choice.keep, choice.targets);
      results = Array.isArray(reply) ? (reply as typeof results) : [];
    } finally {
      svc.setBusy("");
    }
    await svc.refresh();
    const report = applyTabsReport(
      results.map((r) => ({ name: r.name, error: r.error ? friendlyError(r.error) : null })),
      choice.keep.length,
    );
    if ("flash" in report) svc.flash(report.flash);
    else svc.showErrorLines(report.lines);
  } catch (e) {
    svc.setBusy("");
    svc.showError(e);
  }
}

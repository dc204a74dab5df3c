// The flows' dialogs, each opened as a promise of its answer, and the services the flows run on. The root mounts
// `dialogs` and passes the flows its own services.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { available, run } from "../commands/call";
import { ChoiceDialog } from "../components/ChoiceDialog";
import type { Layout } from "../prefs";
import { activeTab, type Status } from "../commands/status";
import type { FlowServices, Question, SheetAnswer } from "./flows";
import type { RecipeChoice, RecipeInput } from "./ticks";
import { exportSavedTo } from "./words";
import { savedMarks } from "../tabs/rules";
import { openNumberPrompt } from "../sheet/sheet";
import { later } from "../later";

// What the first frame does not show loads once it is painted.
const NewFileDialog = later(() => import("./NewFileDialog").then((m) => m.NewFileDialog));
const RecipeDialog = later(() => import("./RecipeDialog").then((m) => m.RecipeDialog));
const SheetPicker = later(() => import("./SheetPicker").then((m) => m.SheetPicker));

// The tabs whose steps were saved, with the step they were saved at (the tab bar's marks): a later step counts as
// unsaved again.
const savedListeners = new Set<() => void>();

export function markTabSaved(tab: number, step: number): void {
  savedMarks.mark(tab, step);
  for (const l of savedListeners) l();
}

export function isTabSaved(tab: number, step: number): boolean {
  return savedMarks.get(tab) === step;
}

export function onSavedChange(listener: () => void): () => void {
  savedListeners.add(listener);
  return () => savedListeners.delete(listener);
}

// The destination of the last export that finished, for the compliance certificate.
let exportedPath: string | null = null;
export function lastExportedPath(): string | null {
  return exportedPath;
}

type Open =
  | { kind: "ask"; q: Question; done: (a: { action: string | null; remember: boolean }) => void }
  | { kind: "sheet"; path: string; sheets: readonly string[]; done: (a: SheetAnswer) => void }
  | { kind: "newfile"; done: (a: { name: string; headers: string[] } | null) => void }
  | { kind: "recipe"; input: RecipeInput; done: (a: RecipeChoice | null) => void };

export interface RootPart {
  refresh(): Promise<void>;
  showError(e: unknown): void;
  showAdvice(text: string): void;
  flash(text: string): void;
  setBusy(text: string): void;
  layout: Layout;
}

export function useFlows(
  root: RootPart,
  status: Status | null,
  extra: { clearNotice: () => void; showErrorLines: (lines: readonly string[]) => void; showFirstSteps?: () => void },
): { services: FlowServices; dialogs: ReactNode; exportedPath: string | null } {
  const [open, setOpen] = useState<Open | null>(null);
  // The root draws again when an export finishes, so what it hands on holds the new path.
  const [exported, setExported] = useState<string | null>(lastExportedPath);
  const [remember, setRemember] = useState(false);
  const statusRef = useRef(status);
  statusRef.current = status;
  const pending = useRef<{ dest: string; tab: number; step: number } | null>(null);

  // An export counts as saved once the status says it wrote that file; a failure leaves the tab unsaved.
  const exportText = status?.export ?? null;
  useEffect(() => {
    const p = pending.current;
    if (!p || !exportText) return;
    if (exportSavedTo(exportText, p.dest)) {
      pending.current = null;
      exportedPath = p.dest;
      setExported(p.dest);
      markTabSaved(p.tab, p.step);
    } else if (exportText.startsWith("export failed")) pending.current = null;
  }, [exportText]);

  const ask = useCallback(
    (q: Question) =>
      new Promise<{ action: string | null; remember: boolean }>((done) => {
        setRemember(false);
        setOpen({ kind: "ask", q, done });
      }),
    [],
  );

  const services = useMemo<FlowServices>(() => {
    const here = () => {
      const s = statusRef.current;
      return { tab: activeTab(s)?.id ?? 0, step: s?.current ?? 0 };
    };
    return {
      call: run,
      available,
      status: () => statusRef.current,
      refresh: root.refresh,
      showError: root.showError,
      showErrorLines: extra.showErrorLines,
      showAdvice: root.showAdvice,
      flash: root.flash,
      setBusy: root.setBusy,
      clearNotice: extra.clearNotice,
      ask,
      pickSheet: (path, sheets) => new Promise((done) => setOpen({ kind: "sheet", path, sheets, done })),
      newFileDialog: () => new Promise((done) => setOpen({ kind: "newfile", done })),
      recipeDialog: (input) => new Promise((done) => setOpen({ kind: "recipe", input, done })),
      // The sheet's number prompt: a closed prompt answers null once an answer's go had its turn.
      promptNumber: (p) =>
        new Promise((done) => {
          let answered = false;
          openNumberPrompt({
            title: p.title,
            label: p.label,
            value: p.defaultValue,
            note: (n) => p.note(n) ?? "",
            go: (n) => {
              answered = true;
              done(n);
            },
            closed: () => queueMicrotask(() => answered || done(null)),
          });
        }),
      widths: (file) => root.layout.get(file).widths ?? {},
      storeWidths: (file, widths) => {
        if (!root.layout.get(file).widths && widths.length > 0) root.layout.set(file, "widths", Object.fromEntries(widths));
      },
      markSaved: () => {
        const h = here();
        markTabSaved(h.tab, h.step);
      },
      exportStarted: (dest) => {
        pending.current = { dest, ...here() };
      },
      ...(extra.showFirstSteps ? { showFirstSteps: extra.showFirstSteps } : {}),
    };
  }, [root.refresh, root.showError, root.showAdvice, root.flash, root.setBusy, root.layout, extra.clearNotice, extra.showErrorLines, extra.showFirstSteps, ask]);

  // Each dialog answers once, then goes.
  const finish = <T,>(done: (a: T) => void, answer: T) => {
    setOpen(null);
    done(answer);
  };

  let dialogs: ReactNode = null;
  if (open?.kind === "ask") {
    const o = open;
    dialogs = (
      <ChoiceDialog
        title={o.q.title}
        body={o.q.body}
        actions={o.q.actions.map((a) => ({
          label: a.label,
          ...(a.accent ? { accent: true } : {}),
          ...(a.danger ? { danger: true } : {}),
          run: () => finish(o.done, { action: a.id, remember }),
        }))}
        {...(o.q.remember ? { remember: { label: o.q.remember, checked: remember, set: setRemember } } : {})}
        onClose={() => finish(o.done, { action: null, remember: false })}
      />
    );
  } else if (open?.kind === "sheet") {
    const o = open;
    dialogs = (
      <SheetPicker
        path={o.path}
        sheets={o.sheets}
        onSelect={(sheet) => finish(o.done, { sheet })}
        onOpenAll={() => finish(o.done, { all: true })}
        onClose={() => finish(o.done, null)}
      />
    );
  } else if (open?.kind === "newfile") {
    const o = open;
    dialogs = (
      <NewFileDialog onCreate={(name, headers) => finish(o.done, { name, headers })} onClose={() => finish(o.done, null)} />
    );
  } else if (open?.kind === "recipe") {
    const o = open;
    dialogs = (
      <RecipeDialog input={o.input} onConfirm={(c) => finish(o.done, c)} onClose={() => finish(o.done, null)} />
    );
  }
  return { services, dialogs, exportedPath: exported };
}

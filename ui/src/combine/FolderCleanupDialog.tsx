// Runs what the user did to this file on every file of a folder, each result saved into a results folder, or stacks
// the folder's files into one combined file. The folder commands cannot be stopped, so the window shows that it is
// working until their answer comes.
import { useEffect, useRef, useState } from "react";
import { api } from "../commands/call";
import { friendlyError } from "../commands/errors";
import { Checkbox } from "../components/basics";
import { Dialog } from "../components/Dialog";
import { TEXT_INPUT } from "../components/inputs";
import {
  CHECK_KINDS,
  chooseMapping,
  fieldsToMap,
  fileColumn,
  fileNote,
  folderCheckLine,
  folderShown,
  looksRight,
  needsMapping,
  replacementLine,
  runFileNote,
  runLine,
  stackLine,
  stepCount,
  stepsLine,
  withInputs,
  type CheckKind,
  type DataCheck,
  type Dot,
  type FileCheck,
  type Pair,
  type RunResult,
  type StackResult,
} from "./folder";

const pickedPath = (answer: unknown): string | null =>
  typeof answer === "string" && answer !== ""
    ? answer
    : Array.isArray(answer) && typeof answer[0] === "string" && answer[0] !== ""
      ? answer[0]
      : null;

function FolderName({ path }: { path: string | null }) {
  const shown = folderShown(path);
  if (!shown) return <span className="batch-folder batch-none">No folder chosen yet</span>;
  return (
    <span className="batch-folder" title={shown.title}>
      <b>{shown.name}</b> <span className="batch-parent">{shown.parent}</span>
    </span>
  );
}

const DotMark = ({ dot }: { dot: Dot }) => <span className={`batch-dot ${dot}`} aria-hidden="true" />;

// The folder holding a path ("" for none).
const folderOf = (path: string | null | undefined) => (path ? path.replace(/[/\\][^/\\]*[/\\]?$/, "") : "");

export function FolderCleanupDialog({
  headers,
  filePath = null,
  onClose,
}: {
  headers: readonly string[];
  // The current file, whose folder the first folder picker opens in.
  filePath?: string | null;
  onClose: () => void;
}) {
  const columns = headers.filter((h) => h !== "__rid");
  const [source, setSource] = useState<string | null>(null);
  const [results, setResults] = useState<string | null>(null);
  const [mode, setMode] = useState<"each" | "one">("each");
  const [withSource, setWithSource] = useState(true);
  const [files, setFiles] = useState<FileCheck[] | null>(null);
  const [pairs, setPairs] = useState<Pair[]>([]);
  const [checks, setChecks] = useState<DataCheck[]>([]);
  const [personal, setPersonal] = useState(false);
  const [holdBack, setHoldBack] = useState(true);
  const [steps, setSteps] = useState(0);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [run, setRun] = useState<RunResult | null>(null);
  const [stack, setStack] = useState<StackResult | null>(null);
  const asked = useRef(0);
  const resultsBox = useRef<HTMLDivElement>(null);

  useEffect(() => {
    api.get_recipe!().then(
      (r) => setSteps(stepCount(r)),
      () => setSteps(0),
    );
    api.settings_get!().then(
      (s) => {
        const hold = (s as { hold_back_flagged?: unknown } | null)?.hold_back_flagged;
        if (typeof hold === "boolean") setHoldBack(hold);
      },
      () => undefined,
    );
  }, []);

  useEffect(() => {
    if (run || stack) resultsBox.current?.scrollIntoView?.({ block: "nearest" });
  }, [run, stack]);

  // The folder's files against the recipe with this mapping; an older answer is dropped.
  const checkFolder = async (folder: string, out: string | null, mapping: readonly Pair[]) => {
    const id = ++asked.current;
    try {
      const recipe = await api.get_recipe!();
      if (id !== asked.current) return;
      setSteps(stepCount(recipe));
      const reply = await api.batch_schema!(folder, withInputs(recipe, mapping), out, "csv");
      if (id !== asked.current) return;
      setFiles(reply as FileCheck[]);
      setError(null);
    } catch (reason) {
      if (id === asked.current) setError(friendlyError(reason));
    }
  };

  // Each picker opens where its folder most likely is: the one chosen before, else beside the source folder or
  // the current file.
  const pick = async (write: boolean): Promise<string | null> => {
    const start = write ? results || folderOf(source) || folderOf(filePath) : source || folderOf(filePath);
    try {
      return pickedPath(
        await api.pick_open!({ directory: true, ...(write ? { access: "write" } : {}), ...(start ? { defaultPath: `${start}/` } : {}) }),
      );
    } catch (reason) {
      setError(friendlyError(reason));
      return null;
    }
  };
  const chooseSource = async () => {
    setBusy(true);
    const folder = await pick(false);
    setBusy(false);
    if (!folder) return;
    setSource(folder);
    setRun(null);
    setStack(null);
    await checkFolder(folder, results, pairs);
  };
  const chooseResults = async () => {
    setBusy(true);
    const folder = await pick(true);
    setBusy(false);
    if (!folder) return;
    setResults(folder);
    if (source) await checkFolder(source, folder, pairs);
  };
  const mapField = (field: string, column: string) => {
    const next = chooseMapping(pairs, field, column);
    setPairs(next);
    if (source) void checkFolder(source, results, next);
  };

  const start = async () => {
    if (!source) return;
    setBusy(true);
    setError(null);
    try {
      if (mode === "each") {
        const recipe = await api.get_recipe!();
        const rules = checks.map((c) => ({ col: fileColumn(recipe, c.col), must: c.must, value: c.value }));
        const reply = await api.batch_run!(source, results, withInputs(recipe, pairs), rules, "csv", holdBack, personal);
        setStack(null);
        setRun(reply as RunResult);
      } else {
        const dest = await api.pick_save!({ defaultPath: "combined.csv" });
        if (typeof dest !== "string" || dest === "") return;
        const reply = await api.batch_stack!(source, dest, withSource);
        setRun(null);
        setStack(reply as StackResult);
      }
    } catch (reason) {
      setError(friendlyError(reason));
    } finally {
      setBusy(false);
    }
  };

  const canStart = source !== null && (mode === "one" || results !== null) && !busy;
  const mapped = (files ?? []).filter(needsMapping);
  const replacing = files && mode === "each" ? replacementLine(files) : null;
  const setCheck = (i: number, change: Partial<DataCheck>) =>
    setChecks((cs) => cs.map((c, k) => (k === i ? { ...c, ...change } : c)));

  return (
    <Dialog
      title="Run this cleanup on a whole folder"
      size="large"
      className="batch-dialog"
      onClose={onClose}
      footerRight={
        <button type="button" className="tb primary" disabled={!canStart} onClick={() => void start()}>
          {busy ? "Working" : run || stack ? "Run again" : "Start"}
        </button>
      }
    >
      <p className="batch-note">
        Zarnu opens every file in the folder, does to it what you did to this one, then saves the result somewhere new.
        Your original files are never changed.
      </p>
      <div className="batch-row">
        <button type="button" className="tb" disabled={busy} onClick={() => void chooseSource()}>
          Choose folder
        </button>
        <FolderName path={source} />
      </div>
      {files && <p className="batch-check">{folderCheckLine(files)}</p>}
      {replacing && <p className="batch-warn">{replacing}</p>}
      {mapped.length > 0 && (
        <div className="batch-section">
          <div className="batch-heading">Which column to use</div>
          {mapped.map((f) => {
            const note = fileNote(f);
            return (
              <div key={f.name} className="batch-file">
                <div className="batch-file-head">
                  <DotMark dot={note.dot} />
                  <span className="batch-file-name">{f.name}</span>
                  <span className="batch-file-note">{note.text}</span>
                </div>
                {fieldsToMap(f).map((field) => {
                  const chosen = pairs.find(([, r]) => r === field)?.[0] ?? "";
                  const right = looksRight(f, field);
                  return (
                    <label key={field} className="batch-map">
                      <span>Use for {field}</span>
                      <select value={chosen} onChange={(e) => mapField(field, e.target.value)}>
                        <option value="">Choose a column</option>
                        {f.headers.map((h) => (
                          <option key={h} value={h}>
                            {h === right ? `${h} (looks right)` : h}
                          </option>
                        ))}
                      </select>
                    </label>
                  );
                })}
              </div>
            );
          })}
        </div>
      )}
      <div className="batch-section">
        <div className="batch-heading">What to do with these files</div>
        <div className="batch-modes" role="radiogroup" aria-label="What to do with these files">
          {(
            [
              ["each", "Clean each file and save it on its own"],
              ["one", "Put every row into one combined file"],
            ] as const
          ).map(([id, label]) => (
            <label key={id} className="batch-mode">
              <input type="radio" name="batch-mode" checked={mode === id} onChange={() => setMode(id)} />
              <span>{label}</span>
            </label>
          ))}
        </div>
        {mode === "one" ? (
          <Checkbox checked={withSource} onChange={setWithSource} label="Add a column saying which file each row came from" />
        ) : (
          <div className="batch-row">
            <button type="button" className="tb" disabled={busy} onClick={() => void chooseResults()}>
              Save results in
            </button>
            <FolderName path={results} />
          </div>
        )}
        <p className="batch-steps">{stepsLine(mode, steps)}</p>
      </div>
      <div className="batch-section">
        <div className="batch-heading">
          Checks to run on every file
          <button
            type="button"
            className="tb"
            disabled={columns.length === 0}
            onClick={() => setChecks((cs) => [...cs, { col: columns[0]!, must: "not_blank", value: "" }])}
          >
            Add a check
          </button>
        </div>
        {checks.length === 0 && (
          <p className="batch-hint">Privacy checks run before saving. Add a data check to be told when a file does not look right.</p>
        )}
        {checks.map((c, i) => {
          const kind = CHECK_KINDS.find((k) => k.id === c.must);
          return (
            <div key={i} className="batch-rule">
              <select aria-label="Column" value={c.col} onChange={(e) => setCheck(i, { col: e.target.value })}>
                {columns.map((h) => (
                  <option key={h} value={h}>
                    {h}
                  </option>
                ))}
              </select>
              <select aria-label="Check" value={c.must} onChange={(e) => setCheck(i, { must: e.target.value as CheckKind })}>
                {CHECK_KINDS.map((k) => (
                  <option key={k.id} value={k.id}>
                    {k.label}
                  </option>
                ))}
              </select>
              {kind?.placeholder && (
                <input
                  {...TEXT_INPUT}
                  aria-label="Value"
                  placeholder={kind.placeholder}
                  value={c.value}
                  onChange={(e) => setCheck(i, { value: e.target.value })}
                />
              )}
              <button
                type="button"
                className="tb ghost"
                title="Remove this check"
                aria-label="Remove this check"
                onClick={() => setChecks((cs) => cs.filter((_, k) => k !== i))}
              >
                ×
              </button>
            </div>
          );
        })}
      </div>
      <Checkbox checked={holdBack} onChange={setHoldBack} label="Hold back any file that fails a check instead of saving it" />
      <Checkbox checked={personal} onChange={setPersonal} label="Include unmasked personal data in these results" />
      {error && (
        <p className="batch-error" role="alert">
          {error}
        </p>
      )}
      <div ref={resultsBox} className="batch-results">
        {run && (
          <>
            <p className="batch-result-line">{runLine(run)}</p>
            {run.files.map((f) => {
              const note = runFileNote(f);
              return (
                <div key={f.name} className="batch-file-head">
                  <DotMark dot={note.dot} />
                  <span className="batch-file-name">{f.name}</span>
                  <span className="batch-file-note">{note.text}</span>
                </div>
              );
            })}
          </>
        )}
        {stack && (
          <p className="batch-result-line">
            {stackLine(stack)} <span className="batch-written">{stack.written}</span>
          </p>
        )}
      </div>
    </Dialog>
  );
}

// The settings window: every control edits one key of the settings record, which is saved at once.
import { useEffect, useRef, useState } from "react";
import { api } from "../commands/call";
import { friendlyError } from "../commands/errors";
import { Notice } from "../components/basics";
import { Dialog } from "../components/Dialog";
import { DATE_PRESETS, DATE_READINGS } from "../dates/rules";
import { shownButton, toggleHidden, TOOLBAR_BUTTONS } from "../startup/catalogue";
import { updateProgressText, type InstallProgress } from "./progress";

export type SettingsTab = "general" | "toolbar" | "dates" | "privacy" | "updates";

export interface SettingsRecord {
  reopen_last_files: boolean;
  confirm_before_deleting: boolean;
  toolbar_hidden: string[];
  date_format: string;
  date_reading: string;
  encrypt_working_copies: boolean;
  warn_before_export: boolean;
  hold_back_flagged: boolean;
}

const TABS: ReadonlyArray<[SettingsTab, string]> = [
  ["general", "General"],
  ["toolbar", "Toolbar"],
  ["dates", "Dates"],
  ["privacy", "Privacy"],
  ["updates", "Updates"],
];

export const POLL_INSTALL_MS = 400;
export const STORE_NOTE = "This copy of Zarnu updates through the store it was installed from.";

type BoolKey = {
  [K in keyof SettingsRecord]: SettingsRecord[K] extends boolean ? K : never;
}[keyof SettingsRecord];

function CheckRow({
  title,
  note,
  checked,
  disabled = false,
  onChange,
}: {
  title: string;
  note: string;
  checked: boolean;
  disabled?: boolean;
  onChange: (v: boolean) => void;
}) {
  return (
    <label className="set-row">
      <input type="checkbox" checked={checked} disabled={disabled} onChange={(e) => onChange(e.target.checked)} />
      <span className="set-row-text">
        <span className="set-row-title">{title}</span>
        <span className="set-row-note">{note}</span>
      </span>
    </label>
  );
}

export function SettingsDialog({
  tab: startTab = "general",
  onClearWorkingCopies,
  cleared = 0,
  onClose,
}: {
  tab?: SettingsTab;
  onClearWorkingCopies?: () => void;
  cleared?: number;
  onClose: () => void;
}) {
  const [tab, setTab] = useState<SettingsTab>(startTab);
  const [record, setRecord] = useState<SettingsRecord | null>(null);
  const [version, setVersion] = useState<string | null>(null);
  const [store, setStore] = useState(false);
  const [work, setWork] = useState<{ size: string; files: number } | null>(null);
  const [check, setCheck] = useState<{ available: boolean; version?: string; notes?: string } | null>(null);
  const [progress, setProgress] = useState<InstallProgress | null>(null);
  const [busy, setBusy] = useState(false);
  const [polling, setPolling] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const latest = useRef<SettingsRecord | null>(null);
  latest.current = record;

  useEffect(() => {
    api.settings_get!().then((r) => setRecord(r as SettingsRecord), () => undefined);
    api.app_version!().then((v) => setVersion(String(v)), () => undefined);
    api.store_managed!().then((v) => setStore(v === true), () => undefined);
    api.install_progress!().then((p) => {
      const rec = p as InstallProgress;
      if (rec?.running) {
        setProgress(rec);
        setBusy(true);
        setPolling(true);
      }
    }, () => undefined);
  }, []);

  useEffect(() => {
    if (tab !== "privacy") return;
    let live = true;
    api.work_files_info!().then((w) => live && setWork(w as { size: string; files: number }), () => undefined);
    return () => {
      live = false;
    };
  }, [tab, cleared]);

  useEffect(() => {
    if (!polling) return;
    const timer = setInterval(() => {
      api.install_progress!().then((p) => {
        const rec = p as InstallProgress;
        setProgress(rec);
        if (!rec?.running) {
          setPolling(false);
          setBusy(false);
        }
      }, () => undefined);
    }, POLL_INSTALL_MS);
    return () => clearInterval(timer);
  }, [polling]);

  const change = (patch: Partial<SettingsRecord>) => {
    const before = latest.current;
    if (!before) return;
    const next = { ...before, ...patch };
    // A second change before the next render builds on this one.
    latest.current = next;
    setRecord(next);
    api.settings_set!(next).catch((reason: unknown) => {
      // Only undo when nothing newer was shown meanwhile.
      setRecord((shown) => (shown === next ? before : shown));
      setError(friendlyError(reason));
    });
  };
  const flag = (key: BoolKey) => ({
    checked: record?.[key] ?? false,
    disabled: !record,
    onChange: (v: boolean) => change({ [key]: v } as Partial<SettingsRecord>),
  });

  const checkUpdates = () => {
    setError(null);
    setCheck(null);
    setBusy(true);
    api.check_update!()
      .then((r) => setCheck(r as { available: boolean; version?: string; notes?: string }))
      .catch((reason: unknown) => setError(friendlyError(reason)))
      .finally(() => setBusy(false));
  };
  const install = () => {
    setError(null);
    setBusy(true);
    setPolling(true);
    api.install_update!().catch((reason: unknown) => {
      setError(friendlyError(reason));
      setBusy(false);
      setPolling(false);
    });
  };

  const running = progress?.running === true;
  const body = () => {
    switch (tab) {
      case "general":
        return (
          <>
            <CheckRow
              title="Reopen last files at startup"
              note="Continue where you left off instead of starting with an empty window."
              {...flag("reopen_last_files")}
            />
            <CheckRow
              title="Confirm before deleting rows"
              note="Deleted rows can always be restored from the timeline."
              {...flag("confirm_before_deleting")}
            />
          </>
        );
      case "toolbar":
        return (
          <>
            <div className="set-head">Toolbar buttons</div>
            <p className="set-lead">
              Choose which tools appear in the toolbar. Hidden tools stay available in the menus and in Search.
            </p>
            {TOOLBAR_BUTTONS.map((b) => (
              <CheckRow
                key={b.id}
                title={b.label}
                note={b.reason}
                checked={shownButton(b.id, record?.toolbar_hidden ?? [])}
                disabled={!record || b.always}
                onChange={() => change({ toolbar_hidden: toggleHidden(record?.toolbar_hidden ?? [], b.id) })}
              />
            ))}
          </>
        );
      case "dates":
        return (
          <>
            <label className="set-field">
              <span className="set-row-title">Preferred date format</span>
              <select
                className="bar-select"
                disabled={!record}
                value={record?.date_format ?? ""}
                onChange={(e) => change({ date_format: e.target.value })}
              >
                {DATE_PRESETS.map((p) => (
                  <option key={p.id} value={p.pattern}>
                    {p.sample}
                  </option>
                ))}
              </select>
              <span className="set-row-note">Selected by default whenever you change the format of a date column.</span>
            </label>
            <label className="set-field">
              <span className="set-row-title">Ambiguous dates</span>
              <select
                className="bar-select"
                disabled={!record}
                value={record?.date_reading ?? ""}
                onChange={(e) => change({ date_reading: e.target.value })}
              >
                {DATE_READINGS.map((r) => (
                  <option key={r.id} value={r.id}>
                    {r.label}
                  </option>
                ))}
              </select>
              <span className="set-row-note">
                A date such as 03/04/2026 can mean 3 April or 4 March. Zarnu reads it the way you choose here.
              </span>
            </label>
          </>
        );
      case "privacy":
        return (
          <>
            <div className="set-fact">
              <span className="set-row-title">Your data stays on this computer</span>
              <span className="set-row-note">
                Zarnu has no account, uploads nothing and sends no usage data. The engine that reads your files cannot
                reach the internet.
              </span>
            </div>
            <div className="set-fact">
              <span className="set-row-title">On-device assistant</span>
              <span className="set-row-note">
                Questions are answered by a model that runs on this computer. Your questions, column names and data are
                never sent anywhere.
              </span>
            </div>
            <div className="set-fact">
              <span className="set-row-title">Your original file is safe</span>
              <span className="set-row-note">
                Zarnu works on its own copy. Your file changes only when you choose Save, and the first time Zarnu keeps
                a copy of the original beside it. Exports are always new files.
              </span>
            </div>
            <div className="set-fact">
              <span className="set-row-title">{work ? `Working copies: ${work.size}` : "Working copies"}</span>
              <span className="set-row-note">
                So that big files open quickly, Zarnu keeps its own copy of each file you open, and removes copies it no
                longer needs by itself. Clearing removes every copy except the files you have open now.
              </span>
              <button type="button" className="tb" disabled={!work || work.files === 0} onClick={() => onClearWorkingCopies?.()}>
                Clear working copies
              </button>
            </div>
            <CheckRow
              title="Encrypt working copies"
              note="Lock Zarnu's own copies of your files with a key kept on this computer, so they cannot be read outside the app. Big files take about twice as long to open. This applies to files you open from now on."
              {...flag("encrypt_working_copies")}
            />
            <CheckRow
              title="Check exports for personal data"
              note="Before saving, Zarnu looks for names, email addresses and other personal data left unmasked, and asks before writing them. Turn this off if you only work with your own data."
              {...flag("warn_before_export")}
            />
            <CheckRow
              title="Hold back files that fail a check"
              note="When processing a folder, files that fail a check are reported instead of saved. This sets the default."
              {...flag("hold_back_flagged")}
            />
          </>
        );
      case "updates":
        return (
          <>
            <div className="set-head">{`Zarnu ${version ?? "…"}`}</div>
            <p className="set-lead">
              Zarnu only checks for updates when you ask. Nothing about you or your files is sent, and nothing is
              installed without your approval.
            </p>
            {store ? (
              <p className="set-row-note">{STORE_NOTE}</p>
            ) : (
              <>
                {running ? (
                  <button type="button" className="tb" disabled>
                    <span className="spinner" aria-hidden="true" />
                    {progress?.installing ? "Installing" : "Downloading"}
                  </button>
                ) : check?.available ? (
                  <button type="button" className="tb accent" disabled={busy} onClick={install}>
                    {busy && <span className="spinner" aria-hidden="true" />}
                    {busy ? "Starting" : `Install ${check.version ?? ""} and restart`}
                  </button>
                ) : (
                  <button type="button" className="tb" disabled={busy} onClick={checkUpdates}>
                    {busy && <span className="spinner" aria-hidden="true" />}
                    {busy ? "Checking" : "Check For Updates"}
                  </button>
                )}
                {running && progress && (
                  <div className="set-progress">
                    {progress.installing || !progress.total ? (
                      <progress className="sb-meter" />
                    ) : (
                      <progress className="sb-meter" value={progress.done ?? 0} max={progress.total} />
                    )}
                    <span>{updateProgressText(progress)}</span>
                  </div>
                )}
                {!running && check && !check.available && !error && (
                  <Notice tone="good" headline={`Zarnu ${version ?? ""} is up to date.`} />
                )}
                {!running && check?.available && check.notes && <p className="set-notes">{check.notes}</p>}
              </>
            )}
          </>
        );
    }
  };

  return (
    <Dialog title="Settings" size="medium" className="settings-modal" onClose={onClose}>
      <div className="set-layout">
        <div className="set-tabs" role="tablist" aria-orientation="vertical">
          {TABS.map(([id, label]) => (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={tab === id}
              className={tab === id ? "set-tab on" : "set-tab"}
              onClick={() => setTab(id)}
            >
              {label}
            </button>
          ))}
        </div>
        <div className="set-body" role="tabpanel">
          {error && !running && <Notice tone="bad" headline={error} onDismiss={() => setError(null)} />}
          {body()}
        </div>
      </div>
    </Dialog>
  );
}

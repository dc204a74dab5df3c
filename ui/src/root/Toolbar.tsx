// The toolbar and its filter bar. A button the user hid in the settings is not shown, except Open and Search.
import { useState } from "react";
import { Icon } from "../components/Icon";
import { TEXT_INPUT } from "../components/inputs";
import { TumoFace } from "../components/TumoFace";
import { SplitButton } from "../components/SplitButton";
import { commandModifier } from "../platform";
import { shownButton, toolbarButton } from "../startup/catalogue";
import { EXPORT_FORMATS } from "../wording";

export { shownButton };

const platform = typeof navigator === "undefined" ? "" : `${navigator.platform} ${navigator.userAgent}`;
export const shortcut = (letter: string, extra = "") => ` (${commandModifier(platform)}${extra}${letter})`;

export type ToolbarAction =
  | "open" | "filter" | "ask" | "summarize" | "pivot" | "join" | "sql" | "redact" | "compliance" | "timeline" | "notes"
  | "export" | "search";

export const FILTER_CONDITIONS = [
  { kind: "contains", label: "contains" },
  { kind: "not_contains", label: "not contains" },
  { kind: "equals", label: "equals" },
  { kind: "not_equals", label: "not equals" },
  { kind: "gt", label: ">" },
  { kind: "lt", label: "<" },
] as const;

export function FilterBar({
  headers,
  column,
  setColumn,
  onApply,
  onClose,
}: {
  headers: readonly string[];
  column: string;
  setColumn: (c: string) => void;
  onApply: (col: string, kind: string, value: string) => void;
  onClose: () => void;
}) {
  const [kind, setKind] = useState<string>("contains");
  const [value, setValue] = useState("");
  const apply = () => {
    if (!column) return;
    onApply(column, kind, value);
    setValue("");
  };
  return (
    <div className="bar filter-bar" role="group" aria-label="Filter rows">
      <select className="bar-select" aria-label="Column" value={column} onChange={(e) => setColumn(e.target.value)}>
        <option value="">column…</option>
        {headers.map((h) => (
          <option key={h} value={h}>
            {h}
          </option>
        ))}
      </select>
      <select className="bar-select" aria-label="Condition" value={kind} onChange={(e) => setKind(e.target.value)}>
        {FILTER_CONDITIONS.map((c) => (
          <option key={c.kind} value={c.kind}>
            {c.label}
          </option>
        ))}
      </select>
      <input
        {...TEXT_INPUT}
        className="bar-input"
        aria-label="Value"
        placeholder="Value to filter by"
        value={value}
        onChange={(e) => setValue(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            apply();
          }
        }}
      />
      <button type="button" className="tb accent" disabled={!column} onClick={apply}>
        Apply
      </button>
      <button type="button" className="close-x" title="Close" aria-label="Close" onClick={onClose}>
        ×
      </button>
    </div>
  );
}

export function Toolbar({
  hidden,
  usable,
  building,
  hasStatus,
  hasHeaders,
  filterOpen,
  hasFilters,
  timelineShown,
  summaryOpen,
  railKind,
  hasNotes,
  onAction,
  onExportFormat,
}: {
  hidden: readonly string[];
  usable: boolean;
  building: boolean;
  hasStatus: boolean;
  hasHeaders: boolean;
  filterOpen: boolean;
  hasFilters: boolean;
  timelineShown: boolean;
  summaryOpen: boolean;
  railKind: string | null;
  hasNotes: boolean;
  onAction: (a: ToolbarAction) => void;
  onExportFormat: (id: string) => void;
}) {
  const label = (id: string, fallback: string) => toolbarButton(id)?.label ?? fallback;
  const button = (
    id: ToolbarAction,
    text: string,
    title: string,
    disabled: boolean,
    active = false,
    extra: React.ReactNode = null,
    icon: React.ReactNode = null,
  ) =>
    shownButton(id, hidden) && (
      <button
        key={id}
        type="button"
        className={`tb${active ? " active" : ""}${id === "search" ? " tb-search" : ""}`}
        data-tb={id}
        title={title}
        disabled={disabled}
        onClick={() => onAction(id)}
      >
        {icon}
        {label(id, text)}
        {extra}
      </button>
    );
  return (
    <div className="toolbar" role="toolbar" aria-label="Toolbar">
      {button("open", "Open", `Open file${shortcut("O")}`, false, false, null, <Icon name="open" />)}
      {button("filter", "Filter", "Filter rows by column condition", !usable || building, filterOpen || hasFilters)}
      {button("ask", "Tumo", `Offline AI assistant. Ask anything in plain English${shortcut("J")}`, !usable, false, null, (
        <TumoFace />
      ))}
      {button("summarize", "Chart", `Chart this column${shortcut("U")}`, !usable || !hasHeaders, summaryOpen)}
      {button("pivot", "Pivot", "Open pivot table", !usable, railKind === "pivot")}
      {button("join", "Join", "Join or append another file", !usable, railKind === "join and compare")}
      {button("sql", "SQL", "Open DuckDB SQL console", !usable, railKind === "SQL")}
      {button("redact", "Redact", "Redact and mask sensitive columns", !usable)}
      {button("compliance", "Compliance", "Bates numbers, Safe Harbor masks and compliance certificates", !usable)}
      {button("timeline", "Timeline", `Toggle timeline${shortcut("B")}`, !hasStatus, timelineShown)}
      {button(
        "notes",
        "Notes",
        "Keep notes beside this file",
        false,
        railKind === "notes",
        hasNotes ? <span className="tb-dot" title="This file has notes" /> : null,
      )}
      {shownButton("export", hidden) && (
        <SplitButton
          key="export"
          icon={<Icon name="download" />}
          label="Export CSV"
          title={`Export CSV${shortcut("E")}`}
          disabled={!usable}
          onMain={() => onAction("export")}
          options={EXPORT_FORMATS}
          onPick={onExportFormat}
        />
      )}
      {button("search", "Search", `Search commands and actions${shortcut("K")}`, false, false, (
        <span className="tb-keys">{`${commandModifier(platform)}K`}</span>
      ), <Icon name="search" />)}
    </div>
  );
}

// Read-only SQL over the current view and the whole file, with queries suggested for the file's columns.
import { useEffect, useMemo, useRef, useState } from "react";
import { api } from "../commands/call";
import { friendlyError } from "../commands/errors";
import { countText } from "../commands/format";
import { useEscape } from "../components/escape";
import { Icon } from "../components/Icon";
import { PanelHeader } from "../components/PanelHeader";
import { SplitButton } from "../components/SplitButton";
import { TEXT_INPUT } from "../components/inputs";
import { commandModifier } from "../platform";
import { EXPORT_FORMATS } from "../wording";
import { DEFAULT_SQL, suggestQueries } from "./suggest";

interface SqlResult {
  cols: string[];
  rows: unknown[][];
  truncated: boolean;
  ms: number;
}

const FORMATS = [
  { id: "csv", name: "CSV" },
  { id: "tsv", name: "TSV" },
  { id: "json", name: "JSON" },
  { id: "parquet", name: "Parquet" },
] as const;

// The proposed destination: the open file's path without its extension, or "query", then "-query.<format>".
export function exportDefaultPath(filePath: string | null | undefined, format: string): string {
  const base = filePath ? filePath.replace(/\.[^./\\]*$/, "") : "query";
  return `${base}-query.${format}`;
}

export function exportFilters(format: string): Array<{ name: string; extensions: string[] }> {
  const first = FORMATS.find((f) => f.id === format) ?? FORMATS[0];
  return [first, ...FORMATS].map((f) => ({ name: f.name, extensions: [f.id] }));
}

const platform = typeof navigator === "undefined" ? "" : `${navigator.platform} ${navigator.userAgent}`;
const capitalised = (tag: string) => tag.charAt(0).toUpperCase() + tag.slice(1).toLowerCase();
const cellText = (v: unknown) => (v === null || v === undefined ? "" : typeof v === "object" ? JSON.stringify(v) : String(v));

export function SqlConsole({
  headers,
  filePath,
  expanded = true,
  onExpand,
  onJob,
  onClose,
}: {
  headers: readonly string[];
  filePath?: string | null;
  expanded?: boolean;
  onExpand?: () => void;
  onJob?: (text: string | null) => void;
  onClose: () => void;
}) {
  const columns = useMemo(() => headers.filter((h) => h !== "__rid"), [headers]);
  const suggestions = useMemo(() => suggestQueries(columns), [columns]);
  const [sql, setSql] = useState(() => suggestions[0]?.sql ?? DEFAULT_SQL);
  const [question, setQuestion] = useState("");
  const [note, setNote] = useState("");
  const [result, setResult] = useState<SqlResult | null>(null);
  const [running, setRunning] = useState(false);
  const [generating, setGenerating] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [showSuggestions, setShowSuggestions] = useState(false);
  const [personal, setPersonal] = useState(false);
  // Which job Stop cancels: the console's own export only while it runs.
  const exporting = useRef(false);

  useEffect(() => {
    setSql((text) => (text.trim() === "" || text === DEFAULT_SQL ? (suggestions[0]?.sql ?? DEFAULT_SQL) : text));
  }, [suggestions]);

  const runQuery = (text: string) => {
    setRunning(true);
    onJob?.("Running SQL query");
    setError(null);
    api.run_sql!(text)
      .then((r) => {
        setResult(r as SqlResult);
        setShowSuggestions(false);
      })
      .catch((reason: unknown) => {
        setError(friendlyError(reason));
        setResult(null);
      })
      .finally(() => {
        setRunning(false);
        onJob?.(null);
      });
  };

  const generate = () => {
    if (!question.trim() || generating) return;
    setGenerating(true);
    setError(null);
    setNote("");
    api.sql_from_text!(question)
      .then((r) => {
        const reply = r as { sql: string; blocked?: string | null; ms?: number };
        setSql(reply.sql);
        setResult(null);
        setNote(reply.blocked ? `${reply.blocked}. Edit it before running.` : `Generated in ${reply.ms ?? 0} ms. Check it, then Run.`);
      })
      .catch((reason: unknown) => setError(friendlyError(reason)))
      .finally(() => setGenerating(false));
  };

  const stop = () => {
    api.cancel!("sql").catch(() => undefined);
    if (exporting.current) api.cancel!("export").catch(() => undefined);
    exporting.current = false;
    setRunning(false);
    onJob?.(null);
    setError("Operation cancelled");
  };

  const exportQuery = async (format = "csv") => {
    if (!sql.trim()) return;
    let dest: unknown;
    try {
      dest = await api.pick_save!({ defaultPath: exportDefaultPath(filePath, format), filters: exportFilters(format) });
    } catch (reason) {
      setError(friendlyError(reason));
      return;
    }
    if (typeof dest !== "string" || !dest) return;
    setRunning(true);
    onJob?.("Exporting SQL query");
    setError(null);
    exporting.current = true;
    try {
      await api.export_sql!(sql, dest, personal);
    } catch (reason) {
      setError(friendlyError(reason));
    } finally {
      exporting.current = false;
      setRunning(false);
      onJob?.(null);
    }
  };

  useEscape(() => (expanded && onExpand ? onExpand() : onClose()));

  const message = error
    ? { text: error, tone: "bad" as const }
    : result?.truncated
      ? {
          text: `Showing first ${countText(result.rows.length)} rows. Click Export CSV to save the complete query result.`,
          tone: "info" as const,
        }
      : null;
  const hasRows = (result?.rows.length ?? 0) > 0;
  const mod = commandModifier(platform);

  return (
    <section className={`sqlpanel${expanded ? " expanded" : ""}`} aria-label="SQL">
      <PanelHeader
        title="SQL"
        info="Read-only DuckDB console over the current view and the whole file."
        expanded={expanded}
        {...(onExpand ? { onExpand } : {})}
        onClose={onClose}
        message={message?.text ?? null}
        messageTone={message?.tone ?? "bad"}
        {...(error ? { onDismissMessage: () => setError(null) } : {})}
      />
      <div className="sql-ask bar-row">
        <input
          {...TEXT_INPUT}
          className="bar-input"
          placeholder="Ask in plain English…"
          aria-label="Describe the query you want"
          value={question}
          onChange={(e) => setQuestion(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              generate();
            }
          }}
        />
        <button type="button" className="tb" disabled={generating || !question.trim()} onClick={generate}>
          {generating ? "Generating" : "Generate SQL"}
        </button>
      </div>
      {note && <div className="note note-info sql-note">{note}</div>}
      <div className="sql-editor">
        <textarea
          className="sql-text"
          aria-label="SQL to run"
          spellCheck={false}
          value={sql}
          onChange={(e) => setSql(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && (e.metaKey || e.ctrlKey)) {
              e.preventDefault();
              if (!running) runQuery(sql);
            }
          }}
        />
        <div className="sql-foot">
          <span className="sql-hint">
            <code>view</code> is what you see, <code>data</code> is the whole file, {`${mod}↵`} runs it.
          </span>
          {running && (
            <button type="button" className="tb" title="Stop this query" onClick={stop}>
              Stop
            </button>
          )}
          <button type="button" className="tb accent" disabled={running} onClick={() => runQuery(sql)}>
            {running ? "Running" : "Run"}
          </button>
        </div>
      </div>
      <div className="sql-actions bar-row">
        <label className="check">
          <input type="checkbox" checked={personal} onChange={(e) => setPersonal(e.target.checked)} />
          <span>Include unmasked personal data</span>
        </label>
        {result && <span className="sql-meta">{`${countText(result.rows.length)} rows in ${countText(result.ms)} ms`}</span>}
        <span className="sb-spacer" />
        {suggestions.length > 0 && (
          <button
            type="button"
            className={showSuggestions ? "tb active" : "tb"}
            title="Toggle suggested queries"
            aria-pressed={showSuggestions}
            onClick={() => setShowSuggestions((s) => !s)}
          >
            {`Suggestions (${suggestions.length})`}
          </button>
        )}
        <SplitButton
          icon={<Icon name="download" />}
          label="Export CSV"
          title={hasRows ? "Export query results to CSV" : "Run a query first to export results"}
          disabled={!hasRows || running}
          onMain={() => void exportQuery("csv")}
          options={EXPORT_FORMATS.filter((f) => FORMATS.some((g) => g.id === f.id))}
          onPick={(id) => void exportQuery(id)}
        />
      </div>
      {showSuggestions && (
        <div className={result ? "sql-suggestions compact" : "sql-suggestions"}>
          <div className="fx-section-head">
            <span>Suggested queries for this file</span>
            <button type="button" className="tb ghost" title="Hide suggestions" onClick={() => setShowSuggestions(false)}>
              Hide
            </button>
          </div>
          {suggestions.map((s) => (
            <button
              key={s.title}
              type="button"
              className="tile sql-suggestion"
              title={`Click to run: ${s.sql}`}
              onClick={() => {
                setSql(s.sql);
                runQuery(s.sql);
              }}
            >
              <span className="tile-title">{s.title}</span>
              <span className="chip-tag">{capitalised(s.tag)}</span>
            </button>
          ))}
        </div>
      )}
      {result && (
        <div className="panel-preview-scroll">
          <table className="panel-preview-table">
            <thead>
              <tr>
                {result.cols.map((c, i) => (
                  <th key={`${i}:${c}`}>{c}</th>
                ))}
              </tr>
            </thead>
            <tbody>
              {result.rows.map((row, r) => (
                <tr key={r}>
                  {row.map((v, i) => (
                    <td key={i}>{cellText(v)}</td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </section>
  );
}

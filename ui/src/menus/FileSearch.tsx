// Search every open file at once: the files that hold the text, then one file's matches page by page.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { callCommand } from "../commands/call";
import { KeyGlyphs } from "./glyphs";
import { LatestRequest } from "./latest";
import { failureText, type Call } from "./types";
import { PAGE, markFirst, matchCount, pageText, useFuzzy } from "./wording";

export interface SearchHit {
  col: number;
  column: string;
  pos: number;
  text: string;
  exact: boolean;
}
export interface SearchFile {
  tab: number;
  file: string;
  hits: SearchHit[];
  capped: boolean;
}
export interface SearchReply {
  files: SearchFile[];
  skipped: string[];
}

export interface FileSearchProps {
  open: boolean;
  seed?: string;
  go: (tab: number, pos: number, col: number) => void;
  close: () => void;
  call?: Call;
}

const PAUSE = 300;
const SPINNER_AFTER = 250;

export function FileSearch({ open, seed = "", go, close, call = callCommand }: FileSearchProps) {
  const [text, setText] = useState(seed);
  const [similar, setSimilar] = useState(false);
  const [matchCase, setMatchCase] = useState(false);
  const [reply, setReply] = useState<SearchReply | null>(null);
  const [busy, setBusy] = useState(false);
  const [spinner, setSpinner] = useState(false);
  const [error, setError] = useState("");
  const [chosen, setChosen] = useState<number | null>(null);
  const [start, setStart] = useState(0);
  const [active, setActive] = useState(0);
  const request = useRef(new LatestRequest<SearchReply>(PAUSE));
  const box = useRef<HTMLInputElement>(null);
  const win = useRef<HTMLDivElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const query = text.trim();
  const fuzzy = useFuzzy(query, similar);

  // Opening puts the seed in and selects the text.
  useEffect(() => {
    if (!open) return;
    if (seed) setText(seed);
    setTimeout(() => box.current?.select());
  }, [open, seed]);

  useEffect(() => {
    const req = request.current;
    if (query === "") {
      req.cancel();
      setReply(null);
      setBusy(false);
      return;
    }
    req.schedule(
      async () => {
        setBusy(true);
        setError("");
        // A search still running stops before the new one starts.
        await call("cancel", { what: "xsearch" }).catch(() => {});
        return (await call("search_files", { needle: query, fuzzy, caseSensitive: matchCase })) as SearchReply;
      },
      (r) => {
        setReply(r);
        setStart(0);
        setBusy(false);
      },
      (e) => {
        setError(failureText(e));
        setBusy(false);
      },
    );
    return () => req.cancel();
  }, [query, fuzzy, matchCase]);

  useEffect(() => {
    if (!busy) {
      setSpinner(false);
      return;
    }
    const id = setTimeout(() => setSpinner(true), SPINNER_AFTER);
    return () => clearTimeout(id);
  }, [busy]);

  const stop = () => {
    request.current.cancel();
    setBusy(false);
    call("cancel", { what: "xsearch" }).catch(() => {});
  };

  // A press outside the window closes it.
  useEffect(() => {
    if (!open) return;
    const down = (e: MouseEvent) => {
      if (!win.current?.contains(e.target as Node)) close();
    };
    window.addEventListener("mousedown", down, true);
    return () => window.removeEventListener("mousedown", down, true);
  }, [open, close]);

  const files = reply?.files.filter((f) => f.hits.length > 0) ?? [];
  const file = chosen === null ? null : (files.find((f) => f.tab === chosen) ?? null);
  const hits = file ? file.hits.slice(start, start + PAGE) : [];
  const rows = file ? hits.length : files.length;

  useEffect(() => setActive(0), [reply, chosen, start]);
  useLayoutEffect(() => {
    listRef.current?.querySelector(`[data-row="${active}"]`)?.scrollIntoView({ block: "nearest" });
  }, [active]);

  const choose = (i: number) => {
    if (file) {
      const h = hits[i];
      if (!h) return;
      close();
      go(file.tab, h.pos, h.col);
    } else {
      const f = files[i];
      if (!f) return;
      setChosen(f.tab);
      setStart(0);
      box.current?.focus();
    }
  };

  // Going back or paging keeps the keys working from the search box.
  const back = () => {
    setChosen(null);
    box.current?.focus();
  };
  const page = (to: number) => {
    setStart(to);
    box.current?.focus();
  };

  const key = (e: React.KeyboardEvent) => {
    if (e.key === "ArrowDown") setActive(Math.min(active + 1, rows - 1));
    else if (e.key === "ArrowUp") setActive(Math.max(active - 1, 0));
    else if (e.key === "Enter") choose(active);
    else if (e.key === "Escape") {
      e.stopPropagation();
      if (file) back();
      else close();
    } else return;
    e.preventDefault();
  };

  const found = files.length;
  const live = busy ? "Searching" : `${found.toLocaleString()} ${found === 1 ? "file has" : "files have"} matches`;
  return (
    <div className="pal-back xsearch-back" hidden={!open}>
      <div className="pal xsearch" ref={win} role="dialog" aria-label="Search across all open files" onKeyDown={key}>
        <div className="xs-head">
          {spinner ? (
            <span className="spinner" role="img" aria-label="Searching" />
          ) : (
            <span className="xs-icon" aria-hidden="true">
              ⌕
            </span>
          )}
          <input
            ref={box}
            className="pal-input"
            placeholder="Search across all open files"
            aria-label="Search across all open files"
            autoCapitalize="off"
            autoCorrect="off"
            autoComplete="off"
            spellCheck={false}
            value={text}
            onChange={(e) => setText(e.target.value)}
          />
          {spinner && (
            <button type="button" className="tb" onClick={stop}>
              Stop
            </button>
          )}
        </div>
        <div className="xs-options">
          <label title="Also find words spelled a little differently. Needs 5 or more letters.">
            <input type="checkbox" checked={similar} onChange={(e) => setSimilar(e.target.checked)} />
            Include similar spellings
          </label>
          <label title="Only find text with the same capital and small letters">
            <input type="checkbox" checked={matchCase} onChange={(e) => setMatchCase(e.target.checked)} />
            Match case
          </label>
        </div>
        {file && (
          <div className="xs-crumb">
            <button type="button" className="tb ghost" onClick={back}>
              All files
            </button>
            <span aria-hidden="true">›</span>
            <span className="xs-file">{file.file}</span>
            <span className="xs-count">{matchCount(file.hits.length, file.capped)}</span>
          </div>
        )}
        {error && <div className="xs-status bad">{error}</div>}
        {!file && reply && reply.skipped.length > 0 && (
          <div className="xs-status warn">Not searched yet: {reply.skipped.join(", ")}.</div>
        )}
        {query === "" && <div className="xs-status">Type a word or value to find it in every open file.</div>}
        {!file && query !== "" && reply && !busy && found === 0 && (
          <div className="xs-status">No open file has “{query}”.</div>
        )}
        <div className="sr-only" role="status">
          {query === "" ? "" : live}
        </div>
        <div
          className={`pal-list xs-list${spinner ? " dim" : ""}`}
          ref={listRef}
          role="listbox"
          aria-label={file ? `Matches in ${file.file}` : "Files with matches"}
        >
          {file && (
            <div className="xs-cols" role="presentation">
              <span>Value</span>
              <span>Column</span>
              <span>Row</span>
            </div>
          )}
          {!file && found > 0 && <div className="pal-group">Files with matches</div>}
          {file
            ? hits.map((h, i) => {
                const mark = h.exact ? markFirst(h.text, query, matchCase) : null;
                return (
                  <div
                    key={`${h.pos}-${h.col}`}
                    data-row={i}
                    role="option"
                    aria-selected={i === active}
                    className={`pal-row xs-hit${i === active ? " hi" : ""}`}
                    onMouseMove={() => i !== active && setActive(i)}
                    onMouseDown={(e) => {
                      e.preventDefault();
                      choose(i);
                    }}
                  >
                    <span className="xs-value">
                      {mark ? (
                        <>
                          {mark[0]}
                          <mark>{mark[1]}</mark>
                          {mark[2]}
                        </>
                      ) : (
                        h.text
                      )}
                    </span>
                    <span className="xs-column">{h.column}</span>
                    <span className="xs-row">{(h.pos + 1).toLocaleString()}</span>
                  </div>
                );
              })
            : files.map((f, i) => (
                <div
                  key={f.tab}
                  data-row={i}
                  role="option"
                  aria-selected={i === active}
                  className={`pal-row xs-filerow${i === active ? " hi" : ""}`}
                  onMouseMove={() => i !== active && setActive(i)}
                  onMouseDown={(e) => {
                    e.preventDefault();
                    choose(i);
                  }}
                >
                  <span className="xs-file">{f.file}</span>
                  <span className="pal-hint">{matchCount(f.hits.length, f.capped)}</span>
                </div>
              ))}
        </div>
        <div className="xs-foot">
          {file && file.hits.length > PAGE ? (
            <span className="xs-pages">
              <button type="button" className="tb ghost" disabled={start === 0} onClick={() => page(start - PAGE)}>
                Previous
              </button>
              <button
                type="button"
                className="tb ghost"
                disabled={start + PAGE >= file.hits.length}
                onClick={() => page(start + PAGE)}
              >
                Next
              </button>
              <span className="xs-range">{pageText(start, file.hits.length, file.capped)}</span>
            </span>
          ) : (
            similar &&
            query !== "" &&
            !fuzzy && <span className="xs-note">Similar spellings need 5 or more letters</span>
          )}
          <span className="xs-keys">
            <kbd>↑↓</kbd> move <kbd>{KeyGlyphs.enter}</kbd> {file ? "show in file" : "open"} <kbd>Esc</kbd>{" "}
            {file ? "back" : "close"}
          </span>
        </div>
      </div>
    </div>
  );
}

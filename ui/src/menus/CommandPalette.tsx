// The searchable list of every command, named step, column and a find for the typed text.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { rankCommands, searchText, type PaletteCommand, type Ranked } from "./match";

export interface CommandPaletteProps {
  commands: PaletteCommand[];
  // Only while a file is open and queryable.
  columns?: readonly string[] | null;
  cursor?: { row: number; col: number } | null;
  findText?: (text: string) => void;
  goToCell?: (row: number, col: number) => void;
  close: () => void;
}

function bold(text: string, hits: number[]): ReactNode[] {
  const set = new Set(hits);
  const out: ReactNode[] = [];
  let i = 0;
  while (i < text.length) {
    const on = set.has(i);
    let j = i;
    while (j < text.length && set.has(j) === on) j++;
    const run = text.slice(i, j);
    out.push(on ? <b key={i}>{run}</b> : run);
    i = j;
  }
  return out;
}

export function CommandPalette({ commands, columns, cursor, findText, goToCell, close }: CommandPaletteProps) {
  const [query, setQuery] = useState("");
  const [active, setActive] = useState(0);
  const input = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const ranked: Ranked[] = useMemo(
    () =>
      rankCommands(commands, query, {
        columns: columns ?? null,
        cursor: cursor ?? null,
        ...(findText ? { findText } : {}),
        ...(goToCell ? { goToCell } : {}),
      }),
    [commands, query, columns, cursor, findText, goToCell],
  );
  const at = Math.min(active, Math.max(0, ranked.length - 1));

  useEffect(() => input.current?.focus(), []);
  useLayoutEffect(() => {
    listRef.current?.querySelector(`[data-row="${at}"]`)?.scrollIntoView({ block: "nearest" });
  }, [at]);

  const run = (r: Ranked | undefined) => {
    if (!r || r.command.disabled) return;
    close();
    r.command.run();
  };

  const key = (e: React.KeyboardEvent) => {
    if (e.key === "ArrowDown") setActive(Math.min(at + 1, ranked.length - 1));
    else if (e.key === "ArrowUp") setActive(Math.max(at - 1, 0));
    else if (e.key === "Enter") run(ranked[at]);
    else if (e.key === "Escape") {
      e.stopPropagation();
      close();
    } else return;
    e.preventDefault();
  };

  const empty = query.trim() === "";
  const rows: ReactNode[] = [];
  let group = "";
  ranked.forEach((r, i) => {
    if (empty && r.command.group !== group) {
      group = r.command.group;
      rows.push(
        <div className="pal-group" key={`g-${group}`} role="presentation">
          {group}
        </div>,
      );
    }
    rows.push(
      <div
        key={r.command.id}
        id={`pal-${i}`}
        data-row={i}
        role="option"
        aria-selected={i === at}
        aria-disabled={r.command.disabled || undefined}
        className={`pal-row${i === at ? " hi" : ""}${r.command.disabled ? " off" : ""}`}
        onMouseMove={() => i !== at && setActive(i)}
        onMouseDown={(e) => {
          e.preventDefault();
          run(r);
        }}
      >
        <span className="pal-title">{empty ? r.command.title : bold(searchText(r.command), r.hits)}</span>
        {r.command.hint && <span className="pal-hint">{r.command.hint}</span>}
      </div>,
    );
  });

  return (
    <div className="pal-back" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div className="pal" role="dialog" aria-label="Command palette">
        <input
          ref={input}
          className="pal-input"
          placeholder="Search commands, columns or values…"
          aria-label="Command palette"
          role="combobox"
          aria-expanded="true"
          aria-controls="pal-list"
          aria-activedescendant={ranked.length ? `pal-${at}` : undefined}
          autoCapitalize="off"
          autoCorrect="off"
          autoComplete="off"
          spellCheck={false}
          value={query}
          onChange={(e) => {
            setQuery(e.target.value);
            setActive(0);
          }}
          onKeyDown={key}
        />
        <div className="pal-list" id="pal-list" role="listbox" aria-label="Commands" ref={listRef}>
          {ranked.length === 0 ? <div className="pal-row off">Nothing matches</div> : rows}
        </div>
      </div>
    </div>
  );
}

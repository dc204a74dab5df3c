// Help: topics on the left, a topic's entries or the search results on the right, and the shortcuts.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { HELP_TOPICS, searchHelp, type HelpEntry } from "./help";
import { ShortcutList } from "./shortcuts";

export interface HelpWindowProps {
  // The topic to open at; "start" unless the root asks for another.
  topic?: string;
  close: () => void;
}

function Body({ body }: { body: HelpEntry["body"] }) {
  if (typeof body === "string") return <p className="help-body">{body}</p>;
  return (
    <p className="help-body">
      {body.map((p, i) => (typeof p === "string" ? p : <code key={i}>{p.code}</code>))}
    </p>
  );
}

function Entry({ entry, topic }: { entry: HelpEntry; topic?: string }) {
  return (
    <div className="help-entry">
      <div className="help-entry-title">{entry.title}</div>
      <Body body={entry.body} />
      {(entry.where || topic) && (
        <div className="help-where">
          {topic && <span className="help-topic">{topic}</span>}
          {topic && entry.where && " · "}
          {entry.where}
        </div>
      )}
    </div>
  );
}

const PAGES = [...HELP_TOPICS.map((t) => [t.id, t.label] as const), ["shortcuts", "Shortcuts"] as const];

export function HelpWindow({ topic = "start", close }: HelpWindowProps) {
  const [chosen, setChosen] = useState(topic);
  const [query, setQuery] = useState("");
  const search = useRef<HTMLInputElement>(null);
  useEffect(() => search.current?.focus(), []);
  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.preventDefault();
        close();
      }
    };
    window.addEventListener("keydown", key);
    return () => window.removeEventListener("keydown", key);
  }, [close]);

  const hits = searchHelp(query);
  let page: ReactNode;
  if (hits) {
    page =
      hits.length === 0 ? (
        <div className="help-none">
          <p>Nothing matches “{query.trim()}”</p>
          <p>Try a shorter word, or search every command with the Search button.</p>
        </div>
      ) : (
        hits.map((h, i) => <Entry key={i} entry={h.entry} topic={h.topic.label} />)
      );
  } else if (chosen === "shortcuts") {
    const groups = [...new Set(ShortcutList.map((s) => s.group))];
    page = (
      <>
        <h3 className="help-page-title">Shortcuts</h3>
        {groups.map((g) => (
          <div className="help-keys" key={g}>
            <div className="help-keys-group">{g}</div>
            {ShortcutList.filter((s) => s.group === g).map((s) => (
              <div className="help-key" key={s.label}>
                <span>{s.label}</span>
                <kbd>{s.keys}</kbd>
              </div>
            ))}
          </div>
        ))}
      </>
    );
  } else {
    const t = HELP_TOPICS.find((x) => x.id === chosen) ?? HELP_TOPICS[0]!;
    page = (
      <>
        <h3 className="help-page-title">{t.label}</h3>
        {t.intro && <p className="help-intro">{t.intro}</p>}
        {t.entries.map((e) => (
          <Entry key={e.title} entry={e} />
        ))}
      </>
    );
  }

  const choose = (id: string) => {
    setChosen(id);
    setQuery("");
  };
  return (
    <div className="modal" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div className="dlg-box large help-modal" role="dialog" aria-modal="true" aria-label="Help">
        <div className="dlg-head">
          <h2 className="dlg-title">Help</h2>
          <button type="button" className="close-x" aria-label="Close" title="Close (Esc)" onClick={close}>
            ×
          </button>
        </div>
        <div className="help-cols">
          <nav className="help-nav">
            <input
              ref={search}
              className="help-search"
              type="search"
              placeholder="Search help"
              aria-label="Search help"
              autoCapitalize="off"
              autoCorrect="off"
              autoComplete="off"
              spellCheck={false}
              value={query}
              onChange={(e) => setQuery(e.target.value)}
            />
            {PAGES.map(([id, label]) => (
              <button
                key={id}
                type="button"
                data-topic={id}
                className={`help-tab${!hits && chosen === id ? " active" : ""}`}
                aria-current={!hits && chosen === id ? "page" : undefined}
                onClick={() => choose(id)}
              >
                {label}
              </button>
            ))}
          </nav>
          <div className="help-page">{page}</div>
        </div>
      </div>
    </div>
  );
}

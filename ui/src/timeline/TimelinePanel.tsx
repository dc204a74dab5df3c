// The current tab's steps as an indented list: click a step to go back to it, double-click to name it, and runs
// of many small steps of one kind folded into one line. The footer holds the recipe actions.
import { useEffect, useMemo, useRef, useState } from "react";
import type { MenuItem } from "../components/ContextMenu";
import { PanelHeader } from "../components/PanelHeader";
import { TEXT_INPUT } from "../components/inputs";
import type { StepNode } from "../commands/status";
import { writeItem } from "../prefs";
import {
  currentPath,
  folded,
  foldRows,
  layoutSteps,
  named,
  railCells,
  stepsOnPath,
  type Group,
  type LaidRow,
} from "./layout";
import {
  PANEL_INFO,
  RECIPES_KEY,
  RECIPES_TIP,
  foldTitle,
  footerButtons,
  nameToSend,
  recipesShown,
  rowTitle,
  stepMenu,
} from "./rules";

export interface RecipeActions {
  onSaveRecipe(upTo?: number): void;
  onImportRecipe(): void;
  onApplyToTabs(): void;
}

export interface TimelineProps {
  nodes: readonly StepNode[];
  current: number;
  tabCount: number;
  onJump(id: number): void;
  onRename(id: number, name: string | null): void;
  onDelete(id: number): void;
  onClose(): void;
  openContextMenu(x: number, y: number, items: readonly MenuItem[]): void;
  recipes?: RecipeActions;
}

function readStored(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

const ICONS: Record<string, string> = {
  origin: "◆",
  filter: "▽",
  sort: "⇅",
  edit: "✎",
  drop: "✕",
  delete: "✕",
  add: "+",
  addrows: "+",
  fill: "↓",
  mask: "●",
  unmask: "○",
  colour: "▧",
};

function KindIcon({ kind, star }: { kind: string; star?: boolean }) {
  if (star)
    return (
      <span className={`tl-icon tl-star k-${kind}`} aria-hidden="true">
        ★
      </span>
    );
  return (
    <span className={`tl-icon k-${kind}`} aria-hidden="true">
      {ICONS[kind] ?? "•"}
    </span>
  );
}

function Rails({ row }: { row: LaidRow }) {
  return (
    <>
      {railCells(row).map((cell, i) => (
        <span key={i} className={`tl-rail ${cell}`} aria-hidden="true" />
      ))}
    </>
  );
}

export function TimelinePanel(props: TimelineProps) {
  const { nodes, current, tabCount, onJump, onRename, onDelete, onClose, openContextMenu, recipes } = props;
  const rows = useMemo(() => layoutSteps(nodes), [nodes]);
  const groups = useMemo(() => foldRows(rows), [rows]);
  const path = useMemo(() => currentPath(nodes, current), [nodes, current]);
  // Open folds by their head's id; forgotten when the panel closes.
  const [open, setOpen] = useState<ReadonlySet<number>>(new Set());
  const [naming, setNaming] = useState<number | null>(null);
  const [shown, setShown] = useState(() => recipesShown(readStored(RECIPES_KEY)));
  const steps = stepsOnPath(path);

  const actions = {
    jump: onJump,
    startNaming: (id: number) => setNaming(id),
    remove: onDelete,
    ...(recipes ? { saveRecipe: (id: number) => recipes.onSaveRecipe(id) } : {}),
  };
  const menuOf = (node: StepNode) => (e: React.MouseEvent) => {
    e.preventDefault();
    openContextMenu(e.clientX, e.clientY, stepMenu(node, actions));
  };

  const stepRow = (row: LaidRow, sub: boolean) => {
    const n = row.node;
    const cls = [
      "tl-step",
      n.id === current ? "active" : "",
      path.has(n.id) ? "" : "ahead",
      sub ? "sub" : "",
      named(n) ? "named" : "",
    ];
    return (
      <li
        key={n.id}
        className={cls.filter(Boolean).join(" ")}
        title={rowTitle(n.label)}
        data-step={n.id}
        onClick={() => naming !== n.id && onJump(n.id)}
        onDoubleClick={() => n.parent !== null && n.parent !== undefined && setNaming(n.id)}
        onContextMenu={menuOf(n)}
      >
        {!sub && <Rails row={row} />}
        <KindIcon kind={n.kind} star={named(n)} />
        {naming === n.id ? (
          <NameInput
            name={n.name ?? ""}
            onDone={(text) => {
              setNaming(null);
              if (text === null) return;
              const next = nameToSend(text, n.name);
              if (next !== undefined) onRename(n.id, next);
            }}
          />
        ) : named(n) ? (
          <span className="tl-text">
            {n.name}
            <span className="tl-label">{n.label}</span>
          </span>
        ) : (
          <span className="tl-text">{n.label}</span>
        )}
      </li>
    );
  };

  const foldRow = (g: Group) => {
    const ids = g.members.map((m) => m.node.id);
    const isOpen = open.has(g.head.node.id);
    const cls = [
      "tl-step",
      "tl-fold",
      !isOpen && ids.includes(current) ? "active" : "",
      ids.some((id) => path.has(id)) ? "" : "ahead",
      isOpen ? "expanded" : "",
    ];
    const toggle = () =>
      setOpen((s) => {
        const next = new Set(s);
        if (next.has(g.head.node.id)) next.delete(g.head.node.id);
        else next.add(g.head.node.id);
        return next;
      });
    return [
      <li
        key={`g${g.head.node.id}`}
        className={cls.filter(Boolean).join(" ")}
        title={foldTitle(g.members.length)}
        data-step={g.head.node.id}
        data-fold={g.members.length}
        onContextMenu={menuOf(g.head.node)}
      >
        <button
          type="button"
          className="tl-twist"
          aria-expanded={isOpen}
          aria-label={isOpen ? "Collapse" : "Expand"}
          title={isOpen ? "Collapse" : "Expand"}
          onClick={toggle}
        >
          {isOpen ? "▾" : "▸"}
        </button>
        <KindIcon kind={g.kind} />
        <span className="tl-text" onClick={() => onJump(g.head.node.id)}>
          {g.summary}
        </span>
      </li>,
      ...(isOpen ? g.members.map((m) => stepRow(m, true)) : []),
    ];
  };

  const buttons = footerButtons(steps, tabCount);
  const toggleRecipes = () => {
    const next = !shown;
    setShown(next);
    writeItem(RECIPES_KEY, next ? "1" : "0");
  };

  return (
    <div className="timeline">
      <PanelHeader title="Timeline" {...(recipes ? { info: PANEL_INFO } : {})} onClose={onClose} />
      <ol className="tl-list" aria-label="Steps">
        {groups.flatMap((g) => (folded(g) ? foldRow(g) : [stepRow(g.head, false)]))}
      </ol>
      {recipes && (
        <div className="tl-foot">
          <button
            type="button"
            className={shown ? "tl-recipes on" : "tl-recipes"}
            aria-pressed={shown}
            title={shown ? "Hide the recipe buttons" : "Show the recipe buttons"}
            onClick={toggleRecipes}
          >
            Recipes
          </button>
          <span className="info-tip" title={RECIPES_TIP} aria-label={RECIPES_TIP}>
            i
          </span>
          {shown && (
            <div className="tl-foot-buttons">
              <button
                type="button"
                className="tb sm"
                title={buttons.save.title}
                disabled={buttons.save.disabled}
                onClick={() => recipes.onSaveRecipe()}
              >
                {buttons.save.label}
              </button>
              <button type="button" className="tb sm" title={buttons.load.title} onClick={recipes.onImportRecipe}>
                {buttons.load.label}
              </button>
              <button
                type="button"
                className="tb sm"
                title={buttons.apply.title}
                disabled={buttons.apply.disabled}
                onClick={recipes.onApplyToTabs}
              >
                {buttons.apply.label}
              </button>
            </div>
          )}
        </div>
      )}
    </div>
  );
}

// Enter or leaving commits the text, Escape gives up (null).
function NameInput({ name, onDone }: { name: string; onDone: (text: string | null) => void }) {
  const [text, setText] = useState(name);
  const done = useRef(false);
  const ref = useRef<HTMLInputElement>(null);
  useEffect(() => {
    ref.current?.focus();
    ref.current?.select();
  }, []);
  const finish = (value: string | null) => {
    if (done.current) return;
    done.current = true;
    onDone(value);
  };
  return (
    <input
      {...TEXT_INPUT}
      ref={ref}
      className="tl-name-input"
      placeholder="Name this point"
      aria-label="Name this point"
      value={text}
      onChange={(e) => setText(e.target.value)}
      onClick={(e) => e.stopPropagation()}
      onDoubleClick={(e) => e.stopPropagation()}
      onBlur={() => finish(text)}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter") {
          e.preventDefault();
          finish(text);
        } else if (e.key === "Escape") {
          e.preventDefault();
          finish(null);
        }
      }}
    />
  );
}

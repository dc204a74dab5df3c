// Application-wide shortcuts: one resolver from a key press to a command word, one routine that carries
// the word out, and the list help shows.
import { factsOf, flow } from "./context";
import { KeyGlyphs } from "./glyphs";
import type { MenuActions, MenuState } from "./types";

export type ShortcutWord =
  | "ask"
  | "palette"
  | "xsearch"
  | "find"
  | "replace"
  | "goto"
  | "timeline"
  | "summary"
  | "newfile"
  | "opensess"
  | "open"
  | "saveas"
  | "save"
  | "export"
  | "redo"
  | "undo"
  | "toolbar";

export interface KeyPress {
  key: string;
  code: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

export function resolveShortcut(e: KeyPress): ShortcutWord | null {
  if (!e.metaKey && !e.ctrlKey) return null;
  // The physical key, so that the toolbar toggle works whatever letter a layout puts there.
  if (e.altKey) return e.code === "KeyT" ? "toolbar" : null;
  switch (e.key.toLowerCase()) {
    case "j":
      return "ask";
    case "k":
      return "palette";
    case "p":
      return e.shiftKey ? "palette" : null;
    case "f":
      return e.shiftKey ? "xsearch" : "find";
    case "r":
      return "replace";
    case "l":
      return "goto";
    case "b":
      return "timeline";
    case "u":
      return "summary";
    case "n":
      return "newfile";
    case "o":
      return e.shiftKey ? "opensess" : "open";
    case "s":
      return e.shiftKey ? "saveas" : "save";
    case "e":
      return "export";
    case "z":
      return e.shiftKey ? "redo" : "undo";
    case "y":
      return "redo";
    case "h":
      return e.ctrlKey && !e.metaKey ? "replace" : null;
    default:
      return null;
  }
}

// Words that keep the key's own meaning while no file can be queried.
const NEED_FILE: ReadonlySet<ShortcutWord> = new Set([
  "find",
  "xsearch",
  "goto",
  "export",
  "saveas",
  "save",
  "summary",
  "ask",
]);

// Carries a word out; false when the press must keep its default.
export function runShortcut(word: ShortcutWord, state: MenuState, actions: MenuActions): boolean {
  const f = factsOf(state);
  if (NEED_FILE.has(word) && !f.file) return false;
  const go = (id: Parameters<typeof flow>[1], label: string) => flow(actions, id, label)();
  switch (word) {
    case "undo":
      if (f.undo !== null) actions.jump(f.undo);
      break;
    case "redo":
      if (f.redo !== null) actions.jump(f.redo);
      break;
    case "ask":
      go("ask", "Ask about this file…");
      break;
    case "palette":
      go("palette", "Command palette…");
      break;
    case "find":
      go("find", "Find…");
      break;
    case "replace":
      go("replace", "Find and replace…");
      break;
    case "xsearch":
      go("xsearch", "Search all files…");
      break;
    case "goto":
      go("goto", "Go to row…");
      break;
    case "timeline":
      go("timeline", "Timeline");
      break;
    case "toolbar":
      go("toolbar", "Toolbar");
      break;
    case "newfile":
      go("newfile", "New file…");
      break;
    case "open":
      go("open", "Open…");
      break;
    case "opensess":
      go("opensess", "Open session…");
      break;
    case "save":
      go("save", "Save");
      break;
    case "saveas":
      go("saveas", "Save as…");
      break;
    case "export":
      go("exportcsv", "Export as CSV…");
      break;
    case "summary":
      go("summary", "Chart a column");
      break;
  }
  return true;
}

export interface Shortcut {
  group: "Files" | "Editing" | "Tools" | "View";
  label: string;
  keys: string;
}

export function shortcutList(g: KeyGlyphs): Shortcut[] {
  return [
    { group: "Files", label: "New file", keys: `${g.cmd}N` },
    { group: "Files", label: "Open a file", keys: `${g.cmd}O` },
    { group: "Files", label: "Open a session", keys: `${g.shiftCmd}O` },
    { group: "Files", label: "Save as a new file", keys: `${g.shiftCmd}S` },
    { group: "Files", label: "Save", keys: `${g.cmd}S` },
    { group: "Files", label: "Export as CSV", keys: `${g.cmd}E` },
    { group: "Editing", label: "Undo", keys: `${g.cmd}Z` },
    { group: "Editing", label: "Redo", keys: `${g.shiftCmd}Z` },
    { group: "Editing", label: "Find", keys: `${g.cmd}F` },
    { group: "Editing", label: "Search all open files", keys: `${g.shiftCmd}F` },
    { group: "Editing", label: "Find and replace", keys: `${g.cmd}R` },
    { group: "Editing", label: "Go to a row", keys: `${g.cmd}L` },
    { group: "Tools", label: "Search every command", keys: `${g.cmd}K` },
    { group: "Tools", label: "Ask about this file", keys: `${g.cmd}J` },
    { group: "Tools", label: "Chart the selected column", keys: `${g.cmd}U` },
    { group: "View", label: "Show or hide the timeline", keys: `${g.cmd}B` },
    { group: "View", label: "Show or hide the toolbar", keys: `${g.optCmd}T` },
  ];
}

export const ShortcutList: readonly Shortcut[] = shortcutList(KeyGlyphs);

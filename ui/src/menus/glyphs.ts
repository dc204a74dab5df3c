// The key signs written in shortcut hints: a Mac's symbols, else the Ctrl words of other desktops.
export interface KeyGlyphs {
  cmd: string;
  shiftCmd: string;
  optCmd: string;
  enter: string;
  shiftEnter: string;
}

export const MAC_GLYPHS: KeyGlyphs = {
  cmd: "⌘",
  shiftCmd: "⇧⌘",
  optCmd: "⌥⌘",
  enter: "↵",
  shiftEnter: "⇧↵",
};
export const CTRL_GLYPHS: KeyGlyphs = {
  cmd: "Ctrl+",
  shiftCmd: "Ctrl+Shift+",
  optCmd: "Ctrl+Alt+",
  enter: "Enter",
  shiftEnter: "Shift+Enter",
};

export function keyGlyphsFor(platform: string): KeyGlyphs {
  return platform.toLowerCase().includes("mac") ? MAC_GLYPHS : CTRL_GLYPHS;
}

// Chosen once, when the page starts.
export const KeyGlyphs: KeyGlyphs = keyGlyphsFor(typeof navigator === "undefined" ? "" : navigator.platform);

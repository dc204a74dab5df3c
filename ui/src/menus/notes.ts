// Where the notes are kept: the window's local storage, which the shell keeps in the owner-only data folder.
import type { Call } from "../commands/call";
import { appendNotes } from "./wording";

export const NOTES_KEY = "zarnu.notes";
export const NOTES_PATH_KEY = "zarnu.notes.path";

function storage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

export function readKey(key: string): string {
  try {
    return storage()?.getItem(key) ?? "";
  } catch {
    return "";
  }
}

// Blank text removes the key; a failed write is ignored.
export function writeKey(key: string, value: string): void {
  try {
    const s = storage();
    if (!s) return;
    if (value.trim() === "") s.removeItem(key);
    else s.setItem(key, value);
  } catch {
    // storage full or refused: the notes stay on screen
  }
}

// Called by the root when the last tab closes.
export function clearNotes(): void {
  writeKey(NOTES_KEY, "");
  writeKey(NOTES_PATH_KEY, "");
}

// Asks for a text file and adds it to the notes: the new text and the file's path, or null when cancelled.
export async function importNotes(call: Call, notes: string): Promise<{ text: string; path: string } | null> {
  const options = { filters: [{ name: "Text", extensions: ["txt", "md", "text"] }] };
  const picked = await call("pick_open", { options });
  const path = Array.isArray(picked) ? picked[0] : picked;
  if (typeof path !== "string") return null;
  const file = await call("load_notes", { path });
  return { text: appendNotes(notes, typeof file === "string" ? file : ""), path };
}

// Writes the notes to their file, asking for one first when there is none: the path written, or null when
// the user cancelled.
export async function saveNotes(call: Call, dest: string, text: string): Promise<string | null> {
  let path = dest;
  if (!dest) {
    const options = { defaultPath: "notes.txt", filters: [{ name: "Text", extensions: ["txt"] }] };
    const picked = await call("pick_save", { options });
    if (typeof picked !== "string") return null;
    path = picked;
  }
  await call("save_notes", { dest: path, text });
  return path;
}

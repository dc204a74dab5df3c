// Where the notes are kept: the window's local storage, which the shell keeps in the owner-only data folder.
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

// Free notes kept while working: saved automatically, imported from and saved to text files.
import { useEffect, useRef, useState } from "react";
import { useRoot } from "../services";
import { NOT_YET, callCommand } from "../commands/call";
import { NOTES_KEY, NOTES_PATH_KEY, importNotes, readKey, saveNotes, writeKey } from "./notes";
import { failureText, type Call } from "./types";
import { baseName } from "./wording";

export interface NotesPanelProps {
  close?: () => void;
  call?: Call;
  // False for a command this version has no body for: its button says so before any picker opens.
  available?: (command: string) => boolean;
}

const SAVE_PAUSE = 700;

type SaveState = "idle" | "saving" | "saved";

export function NotesPanel({ close, call = callCommand, available = () => true }: NotesPanelProps) {
  const { confirm } = useRoot();
  const [text, setText] = useState(() => readKey(NOTES_KEY));
  const [dest, setDest] = useState(() => readKey(NOTES_PATH_KEY));
  const [saving, setSaving] = useState<SaveState>("idle");
  const [error, setError] = useState("");
  const [edited, setEdited] = useState(false);
  const area = useRef<HTMLTextAreaElement>(null);

  // Kept a moment after the last change, never during typing.
  useEffect(() => {
    if (!edited) return;
    const timers: ReturnType<typeof setTimeout>[] = [];
    timers.push(
      setTimeout(() => {
        setSaving("saving");
        writeKey(NOTES_KEY, text);
        timers.push(
          setTimeout(() => {
            setSaving("saved");
            timers.push(setTimeout(() => setSaving("idle"), 1400));
          }, 250),
        );
      }, SAVE_PAUSE),
    );
    return () => timers.forEach(clearTimeout);
  }, [text, edited]);

  const remember = (path: string) => {
    setDest(path);
    writeKey(NOTES_PATH_KEY, path);
  };

  const importFile = async () => {
    setError("");
    if (!available("load_notes")) return setError(NOT_YET);
    try {
      const got = await importNotes(call, text);
      if (!got) return;
      setText(got.text);
      setEdited(true);
      remember(got.path);
    } catch (e) {
      setError(failureText(e));
    }
  };

  const save = async () => {
    setError("");
    if (!available("save_notes")) return setError(NOT_YET);
    try {
      const path = await saveNotes(call, dest, text);
      if (path) remember(path);
    } catch (e) {
      setError(failureText(e));
    }
  };

  const clear = () => {
    setText("");
    setDest("");
    setEdited(false);
    writeKey(NOTES_KEY, "");
    writeKey(NOTES_PATH_KEY, "");
  };

  const blank = text.trim() === "";
  return (
    <aside className="notes expanded" aria-label="Notes">
      <div className="notes-head">
        <h3 className="notes-title" title="Kept beside this file. Cleared when you close the last tab on it.">
          Notes
        </h3>
        <span className="notes-status" role="status">
          {saving === "saving" && <span className="spinner" aria-label="Saving" />}
          {saving === "saved" && "Saved"}
        </span>
        {close && (
          <button type="button" className="close-x" aria-label="Close" title="Close (Esc)" onClick={close}>
            ×
          </button>
        )}
      </div>
      {error && (
        <div className="notice bad notes-error" role="alert">
          <span>{error}</span>
          <button type="button" className="close-x" aria-label="Dismiss" onClick={() => setError("")}>
            ×
          </button>
        </div>
      )}
      {dest && (
        <div className="notes-dest" title={dest}>
          {baseName(dest)}
        </div>
      )}
      <textarea
        ref={area}
        className="notes-text"
        placeholder="Anything worth remembering while you work. Cleared when you close the last file."
        aria-label="Notes"
        autoCapitalize="off"
        autoCorrect="off"
        autoComplete="off"
        spellCheck={false}
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          setEdited(true);
        }}
      />
      <div className="notes-actions">
        <button
          type="button"
          className="tb"
          title="Add the contents of a text file to these notes"
          onClick={() => void importFile()}
        >
          Import
        </button>
        <button
          type="button"
          className="tb"
          title={dest ? `Save to ${dest}` : "Save these notes as a text file"}
          disabled={blank}
          onClick={() => void save()}
        >
          Save
        </button>
        <button
          type="button"
          className="tb danger"
          title="Throw these notes away"
          disabled={blank}
          onClick={() =>
            confirm({
              title: "Clear these notes",
              body: dest
                ? `The notes are emptied here. What you already saved to ${baseName(dest)} stays on disk.`
                : "These notes are only kept in the app, so clearing them loses the text. " +
                  "Save them to a file first if you want to keep them.",
              actions: [{ label: "Clear notes", danger: true, run: clear }],
            })
          }
        >
          Clear
        </button>
      </div>
    </aside>
  );
}

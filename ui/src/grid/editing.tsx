// Editing and the clipboard: the cell editor, copy and clear, the keys of the sheet and what is pasted into it.
import { useEffect, type ReactNode } from "react";
import { visibleRows, type Columns } from "./geometry";
import { COPY_CAP, ROW_H } from "./metrics";
import { screenLeft } from "./rows";
import { CLIPBOARD_UNAVAILABLE, clearCells, copiedText, copyText, countText, type Cell } from "./selection";
import { NO_EDIT, defaultClipboard, isTextField, type GridKit } from "./state";

export function useEditing(g: GridKit) {
  const { s, propsRef, redraw, bodyEl, freshRow, moveTo, selectRect, rect } = g;
  const ncols = propsRef.current.headers.length;

  const openEditor = (row: number, col: number, text?: string) => {
    const p = propsRef.current;
    if (p.readOnly) return;
    const r = freshRow(row);
    if (!r) return;
    const original = r.cells[col] ?? "";
    s.editor = { row, col, text: text ?? original, original };
    redraw();
  };

  const commitEditor = () => {
    const e = s.editor;
    if (!e) return;
    s.editor = null;
    const p = propsRef.current;
    const r = freshRow(e.row);
    const name = p.headers[e.col];
    if (r && name !== undefined && e.text !== e.original) {
      r.cells[e.col] = e.text;
      p.onEdit?.(r.rid, name, e.text);
    }
    redraw();
  };

  const closeEditor = () => {
    s.editor = null;
    redraw();
    bodyEl.current?.focus();
  };

  // Copies the selection (at most the copy cap of rows) and says what went.
  const copy = (withHeaders: boolean) => {
    const p = propsRef.current;
    const r = rect();
    if (!r) return;
    const cap = p.copyCap ?? COPY_CAP;
    const limited = { ...r, r1: Math.min(r.r1, r.r0 + cap - 1) };
    const out = copyText(limited, freshRow, p.headers, withHeaders);
    const capped = r.r1 > limited.r1;
    (p.writeClipboard ?? defaultClipboard)(out.text).then(
      () => p.onStatus?.(copiedText(out.cells, withHeaders, capped)),
      () => p.onStatus?.(CLIPBOARD_UNAVAILABLE),
    );
  };

  const clear = () => {
    const p = propsRef.current;
    const r = rect();
    if (!r || p.readOnly) return;
    const cleared = clearCells(r, freshRow);
    let n = 0;
    for (const [c, cells] of cleared) {
      n += cells.length;
      const name = p.headers[c];
      if (name !== undefined) p.onFill?.(name, cells);
    }
    if (n > 1) p.onStatus?.(`Cleared ${countText(n)} cells`);
    redraw();
  };

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (s.editor || s.rename) return;
    const p = propsRef.current;
    if (p.rowCount === 0 || ncols === 0) return;
    const mod = e.metaKey || e.ctrlKey;
    const vis = visibleRows(s.viewportH);
    const lastRow = p.rowCount - 1;
    const lastCol = ncols - 1;
    const nav = [
      "ArrowUp",
      "ArrowDown",
      "ArrowLeft",
      "ArrowRight",
      "PageUp",
      "PageDown",
      "Home",
      "End",
      "Tab",
      "Enter",
    ];
    if (!s.cursor && nav.includes(e.key)) {
      e.preventDefault();
      moveTo(s.top, 0, false);
      return;
    }
    const cur = s.cursor;
    const shift = e.shiftKey;
    switch (e.key) {
      case "ArrowUp":
        e.preventDefault();
        if (cur) moveTo(mod ? 0 : cur.row - 1, cur.col, shift);
        return;
      case "ArrowDown":
        e.preventDefault();
        if (cur) moveTo(mod ? lastRow : cur.row + 1, cur.col, shift);
        return;
      case "ArrowLeft":
        e.preventDefault();
        if (cur) moveTo(cur.row, mod ? 0 : cur.col - 1, shift);
        return;
      case "ArrowRight":
        e.preventDefault();
        if (cur) moveTo(cur.row, mod ? lastCol : cur.col + 1, shift);
        return;
      case "PageUp":
        e.preventDefault();
        if (cur) moveTo(cur.row - vis, cur.col, shift);
        return;
      case "PageDown":
        e.preventDefault();
        if (cur) moveTo(cur.row + vis, cur.col, shift);
        return;
      case "Home":
        e.preventDefault();
        if (cur) (mod ? moveTo(0, 0, shift) : moveTo(cur.row, 0, shift));
        return;
      case "End":
        e.preventDefault();
        if (cur) (mod ? moveTo(lastRow, lastCol, shift) : moveTo(cur.row, lastCol, shift));
        return;
      case "Tab":
        e.preventDefault();
        if (cur) tabFrom(cur, shift);
        return;
      case "Enter":
        e.preventDefault();
        if (cur) moveTo(cur.row + (shift ? -1 : 1), cur.col, false);
        return;
      case "ContextMenu":
        e.preventDefault();
        menuAtCursor();
        return;
      case "F10":
        if (shift) {
          e.preventDefault();
          menuAtCursor();
        }
        return;
    }
    if (mod && !e.altKey && (e.key === "c" || e.key === "C")) {
      e.preventDefault();
      copy(false);
      return;
    }
    if (mod && !e.altKey && (e.key === "a" || e.key === "A")) {
      e.preventDefault();
      selectRect({ row: 0, col: 0 }, { row: lastRow, col: lastCol });
      return;
    }
    if (mod || e.altKey || p.readOnly || !cur) return;
    if (e.key === "F2") {
      e.preventDefault();
      openEditor(cur.row, cur.col);
    } else if (e.key === "Backspace" || e.key === "Delete") {
      e.preventDefault();
      clear();
    } else if (e.key.length === 1 || [...e.key].length === 1) {
      e.preventDefault();
      openEditor(cur.row, cur.col, e.key);
    }
  };

  const tabFrom = (cur: Cell, back: boolean) => {
    const p = propsRef.current;
    const lastCol = ncols - 1;
    if (back) {
      if (cur.col > 0) moveTo(cur.row, cur.col - 1, false);
      else if (cur.row > 0) moveTo(cur.row - 1, lastCol, false);
    } else if (cur.col < lastCol) moveTo(cur.row, cur.col + 1, false);
    else if (cur.row < p.rowCount - 1) moveTo(cur.row + 1, 0, false);
  };

  const menuAtCursor = () => {
    const cur = s.cursor;
    if (!cur) return;
    const el = document.getElementById("qv-cur");
    const box = el?.getBoundingClientRect();
    const at = box ? { x: box.left + 8, y: box.bottom } : { x: 0, y: 0 };
    propsRef.current.onContextMenu?.(at, "cell", cur.col, cur.row, freshRow(cur.row)?.cells[cur.col] ?? "");
  };


  useEffect(() => {
    const onPaste = (e: ClipboardEvent) => {
      const p = propsRef.current;
      if (isTextField(document.activeElement) || p.readOnly || !s.cursor) return;
      e.preventDefault();
      p.onPaste?.(e.clipboardData?.getData("text/plain") ?? "", s.cursor.row, s.cursor.col);
    };
    window.addEventListener("paste", onPaste);
    return () => window.removeEventListener("paste", onPaste);
  }, [s]);

  // The cell editor over its cell, while that cell is drawn.
  const editorEl = (top: number, drawn: number, cols: Columns): ReactNode => {
    const editor = s.editor;
    const headers = propsRef.current.headers;
    return editor && editor.row >= top && editor.row < top + drawn ? (
      <input
        className="cell-editor"
        {...NO_EDIT}
        autoFocus
        aria-label={`Edit ${headers[editor.col] ?? ""}, row ${countText(editor.row + 1)}`}
        value={editor.text}
        style={{
          top: (editor.row - top) * ROW_H,
          left: screenLeft(cols, editor.col, s.offset),
          width: cols.widths[editor.col],
        }}
        onChange={(e) => {
          if (s.editor) s.editor = { ...s.editor, text: e.target.value };
          redraw();
        }}
        onKeyDown={(e) => {
          e.stopPropagation();
          if (e.key === "Enter") {
            e.preventDefault();
            const at = { ...editor };
            commitEditor();
            bodyEl.current?.focus();
            moveTo(at.row + 1, at.col, false);
          } else if (e.key === "Tab") {
            e.preventDefault();
            const at = { ...editor };
            commitEditor();
            bodyEl.current?.focus();
            tabFrom({ row: at.row, col: at.col }, e.shiftKey);
          } else if (e.key === "Escape") {
            e.preventDefault();
            closeEditor();
          }
        }}
        onBlur={commitEditor}
      />
    ) : null;
  };

  return { openEditor, commitEditor, closeEditor, copy, onKeyDown, tabFrom, editorEl };
}

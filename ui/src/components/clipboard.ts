// Text pasted from a spreadsheet or a CSV file as rows of cells: tabs when there are any, else commas.
export function readClipboardTable(raw: string): string[][] {
  const text = raw.replace(/\r\n?/g, "\n");
  if (text === "") return [];
  const sep = text.includes("\t") ? "\t" : ",";
  const rows: string[][] = [];
  let row: string[] = [];
  let cell = "";
  let quoted = false;
  let atStart = true;
  for (let i = 0; i < text.length; i++) {
    const ch = text[i]!;
    if (quoted) {
      if (ch === '"') {
        if (text[i + 1] === '"') {
          cell += '"';
          i++;
        } else quoted = false;
      } else cell += ch;
      continue;
    }
    if (ch === '"' && atStart) {
      quoted = true;
      atStart = false;
    } else if (ch === sep) {
      row.push(cell);
      cell = "";
      atStart = true;
    } else if (ch === "\n") {
      row.push(cell);
      rows.push(row);
      row = [];
      cell = "";
      atStart = true;
    } else {
      cell += ch;
      atStart = false;
    }
  }
  row.push(cell);
  rows.push(row);
  while (rows.length > 0 && rows.at(-1)!.every((c) => c === "")) rows.pop();
  return rows;
}

// The tips of the empty screen while files are brought back: three different ones, drawn once.
export interface Tip {
  title: string;
  key?: string;
  body: string;
}

export const TIPS: readonly Tip[] = [
  { title: "Just ask", key: "J", body: "Type \"total sales by region\" and it writes the query for you." },
  { title: "Every command", key: "K", body: "One list, one search box, everything the menus can reach." },
  { title: "Find anything", key: "F", body: "Search every row, however many million there are." },
  { title: "Find and replace", key: "R", body: "Change a value across the whole column in one step." },
  { title: "Jump to a row", key: "L", body: "Row 4,812,006 is one keystroke away." },
  { title: "Chart a column", key: "U", body: "The spread, the middle half and the range, without leaving the sheet." },
  { title: "Charts that suggest themselves", body: "Nine kinds, with the sensible one starred and the reason given." },
  { title: "Honest axes", body: "When a chart does not start at zero it says so, on the chart." },
  { title: "Pivot in three clicks", body: "A row field, a column field, something to measure. Totals down the side." },
  { title: "Real SQL", body: "Query view for what is on screen, or data for the whole file." },
  { title: "SQL that cannot bite", body: "The console is read only, so a stray statement can never damage the data." },
  { title: "Totals you can trust", body: "Select a whole column and the count, sum and average come from every row." },
  { title: "Clean a whole column", body: "Trim the spaces, fix the capitalisation, on five million rows at once." },
  { title: "Dates in six formats", body: "Zarnu reads the column and rewrites them all to the one you pick." },
  {
    title: "Remove duplicates",
    body: "Choose which columns count as the same, and see the number before you agree. Near repeats catches the ones typed a little differently.",
  },
  { title: "Fill the blanks", body: "Carry the value above down a column, or count up from it." },
  { title: "Split a column", body: "One column into several, on a comma or anything else." },
  { title: "Add a column", body: "Write a formula and it becomes a column, computed over every row." },
  { title: "Rearrange freely", body: "Drag a column or a row to a new place. It is a step like any other." },
  { title: "Paste a block", body: "Copy cells from anywhere and paste them in. The grid takes the shape." },
  { title: "Broken lines are not lost", body: "Lines the file could not parse are collected, counted and repairable by hand." },
  { title: "Hide personal data", body: "One scan finds emails, cards, phone numbers, names and addresses." },
  { title: "Masked, not deleted", body: "Keep initials, the email domain or the last four digits. You choose per column." },
  { title: "GDPR and HIPAA", body: "Ask for either by name and the right columns are masked in one step." },
  { title: "The original is safe", body: "Exports refuse to write over the file you opened, masking and all." },
  { title: "Undo anything", key: "Z", body: "Or click any earlier step in the timeline to go back to it." },
  { title: "History is a tree", body: "Go back, try something else, and the branch you left is still there." },
  { title: "Name a step", body: "Call one \"finance cut\" and jump back to it by name later." },
  { title: "Save a recipe", body: "Keep the steps you took and replay them on next month's file." },
  { title: "Sessions", key: "S", body: "Write the whole history to a file and pick it up on another machine." },
  { title: "Export anywhere", key: "E", body: "CSV, Excel, TSV, Parquet or JSON, straight from the view." },
  { title: "Too big for one sheet", body: "Excel exports split across sheets, and CSV can split into numbered files." },
  { title: "More than one file", body: "Open several. Each gets a tab, and they share the memory sensibly." },
  { title: "Join two files", body: "Pick the key and see how many rows match before you commit." },
  { title: "Stop a long job", body: "Any read, sort or export can be cancelled from the status bar." },
  { title: "It remembers", body: "Close with files open and they come back, on the step you were on." },
  { title: "Nothing is uploaded", body: "Every part of this runs here, including the assistant. There is no account." },
];

// `count` different tips, each tip as likely as any other.
export function drawTips(count = 3, random: () => number = Math.random, from: readonly Tip[] = TIPS): Tip[] {
  const pool = [...from];
  const drawn: Tip[] = [];
  while (drawn.length < count && pool.length > 0) {
    const i = Math.min(pool.length - 1, Math.floor(random() * pool.length));
    drawn.push(pool.splice(i, 1)[0]!);
  }
  return drawn;
}

// The "Bringing back …" lead of the empty screen while files come back.
export function bringingBackText(names: readonly string[]): string {
  const what = names.length === 1 ? names[0]! : `${names.length} files`;
  return `Bringing back ${what}. A file you have opened before comes back in a second or so. One you have not is read again, which takes longer.`;
}

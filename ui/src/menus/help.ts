// Help's topics and entries, and the search over them.

export type BodyPart = string | { code: string };

export interface HelpEntry {
  title: string;
  body: string | BodyPart[];
  where?: string;
}

export interface HelpTopic {
  id: string;
  label: string;
  intro?: string;
  entries: HelpEntry[];
}

export function bodyText(body: HelpEntry["body"]): string {
  return typeof body === "string" ? body : body.map((p) => (typeof p === "string" ? p : p.code)).join("");
}

export const HELP_TOPICS: readonly HelpTopic[] = [
  {
    id: "start",
    label: "Get started",
    intro:
      "Zarnu opens spreadsheets of any size, helps you clean them, and hides personal data before you share them. Nothing leaves this computer: no uploads, no account, no tracking.",
    entries: [
      { title: "Open a file", body: "CSV, TSV, Excel and Parquet files open quickly, even at many gigabytes.", where: "File › Open…" },
      {
        title: "Clean it",
        body: "Trim spaces, fix dates and numbers, remove duplicates and mask personal data. Every change is a step you can undo.",
        where: "Clean",
      },
      {
        title: "Hide personal data",
        body: "Find names, emails, card numbers and IDs, and mask them under GDPR, HIPAA or your own rules before the file goes anywhere. You see every change first.",
        where: "Privacy › Mask personal data…",
      },
      {
        title: "Save your changes",
        body: "Save writes your changes into the file you opened and keeps a copy of the original beside it the first time. Save as writes a new file instead.",
        where: "File › Save",
      },
    ],
  },
  {
    id: "clean",
    label: "Clean data",
    entries: [
      {
        title: "Fix values that are not numbers",
        body: "Finds words, placeholders and symbols in a number column, groups them, and lets you fix each group or each row, with a preview first.",
        where: "Clean › Convert to numbers…",
      },
      {
        title: "Change date formats",
        body: "Reads a column of mixed dates, shows what it found, and rewrites every value to the format you choose. Anything it cannot read is left unchanged.",
        where: "Clean › Change date format…",
      },
      {
        title: "Remove duplicate rows",
        body: 'Match on the whole row or only the columns you choose, and see the rows that will go before they do. Near repeats also finds rows typed differently, such as "Dana Reyes" and "reyes, dana", in groups for you to check first.',
        where: "Clean › Remove duplicate rows…",
      },
      { title: "Split a column", body: "Break one column into several on a comma, space or any separator.", where: "Clean › Split…" },
      {
        title: "Tidy text",
        body: "Trim spaces and change case across a whole column at once, whatever its size.",
        where: "Clean › Trim spaces",
      },
      {
        title: "Lines that could not be read",
        body: "Lines with too few or too many values are kept aside, not dropped. Add them back with blanks, keep the extra values, or correct them by hand.",
        where: "File › Lines that could not be read…",
      },
      {
        title: "Undo anything",
        body: "Every change is a step in the timeline. Go back to any step, or take a different path from there. The original file is never written to.",
        where: "View › Timeline",
      },
    ],
  },
  {
    id: "analyse",
    label: "Analyse",
    entries: [
      {
        title: "Charts",
        body: "Pick a column and a chart type from the gallery, or start from a suggested chart. Click part of a chart to filter the sheet to it.",
        where: "Data › Chart",
      },
      {
        title: "Pivot tables",
        body: "Choose rows, columns and a measure such as a total or an average. Totals appear down the side and along the bottom.",
        where: "Data › Pivot table…",
      },
      {
        title: "Join or compare files",
        body: "Combine this file with another open file on a matching column, stack one under the other, or see what changed between them.",
        where: "Data › Join or compare with another file…",
      },
      {
        title: "Ask in plain English",
        body: "Ask something like “total sales by region”. Zarnu answers from the file and shows what it did. If it cannot answer, it says so.",
        where: "Data › Ask about this file…",
      },
      {
        title: "SQL console",
        body: [
          "For people who know SQL. Query ",
          { code: "view" },
          " for what is on screen or ",
          { code: "data" },
          " for the whole file. Queries only read the data, never change it.",
        ],
        where: "Data › SQL console…",
      },
    ],
  },
  {
    id: "tumo",
    label: "Tumo",
    intro:
      "Tumo answers questions about the open file and makes changes when you ask. Type what you want in plain English, for example “total salary by department” or “what percentage of employees are in Sales”. Tumo runs on this computer.",
    entries: [
      {
        title: "Ask a question",
        body: "Counts, totals, averages, percentages, the largest or smallest values, and anything grouped by a column. Tumo shows the answer as a table and can show the query it ran.",
        where: "Toolbar › Tumo",
      },
      {
        title: "Rows and columns",
        body: "Filter and sort rows, clear filters, find text, jump to a row, add, rename or hide a column, and remove the sort.",
      },
      {
        title: "Clean",
        body: "Find and replace, trim spaces, change case, remove duplicate rows, find rows that nearly repeat, merge similar spellings, split a column, fill a column down, change a date format and force a column to numbers.",
      },
      { title: "Privacy", body: "Mask or unmask values, redact personal data, and open the privacy scan." },
      {
        title: "Analyse",
        body: "Chart or describe a column, pivot and cross-tabulate, group and total rows into a new tab, turn columns into rows, show how complete each column is, and colour cells or rows.",
      },
      {
        title: "Other files",
        body: "Join, append or compare with another open file, match names against it, search every open file, and split this file into one file per value.",
      },
      { title: "Commands", body: "Type /clear to start a new conversation, or /help for a quick reminder of what to ask." },
      {
        title: "Everything else",
        body: "Step back and forward, export the view, and open the SQL console, skipped lines, notes, the timeline, folder processing, sessions and recipes.",
      },
    ],
  },
  {
    id: "privacy",
    label: "Privacy",
    intro: "Zarnu has no account, uploads nothing and sends no usage data. The assistant runs on this computer too.",
    entries: [
      {
        title: "Mask personal data",
        body: "Finds names, emails, phone numbers, card numbers, national IDs and more by reading the values, then masks them under GDPR, HIPAA or legal rules. You see each change before it is made.",
        where: "Privacy › Mask personal data…",
      },
      {
        title: "Bates numbers and certificates",
        body: "Number every row for a production, apply the HIPAA Safe Harbor rules, redact a list of terms, and save a certificate that records every change with a fingerprint of the file.",
        where: "Privacy › Bates numbers and certificate…",
      },
      {
        title: "Privacy scan and record of changes",
        body: "Save a count of the personal data a file holds, or a record of every step taken on it, for review.",
        where: "Privacy › Save privacy scan…",
      },
    ],
  },
  {
    id: "save",
    label: "Save and export",
    entries: [
      {
        title: "Save as",
        body: "Writes the sheet as it stands to a new file, in the format you opened. The original is never overwritten.",
        where: "File › Save as…",
      },
      {
        title: "Export to another format",
        body: "CSV, Excel, TSV, Parquet or JSON. A very large result can be written in numbered chunks, or as one file per value of a column.",
        where: "File › Export",
      },
      {
        title: "Sessions",
        body: "A session keeps your open files, their steps and where you were. Closing Zarnu with files open brings them back next time.",
        where: "File › Save session…",
      },
      {
        title: "Recipes",
        body: "Save the steps from one file and replay some or all of them on another file, on other open tabs, or on a whole folder.",
        where: "File › Save recipe…",
      },
    ],
  },
  {
    id: "formulas",
    label: "Formulas",
    intro:
      "Add a column worked out from the others. Start with = for an Excel-style formula; anything else is read as SQL.",
    entries: [
      {
        title: "Excel-style formulas",
        body: [
          { code: '=IF(amount>100,"Big","Small")' },
          ". Logic: IF, IFERROR, IFNA, AND, OR, NOT. Maths: SUM, AVERAGE, ROUND, ABS, INT, MOD, POWER, SQRT, MAX, MIN, CEILING, FLOOR. Text: LEFT, RIGHT, MID, LEN, UPPER, LOWER, TRIM, CONCAT, SUBSTITUTE, FIND, SEARCH. Dates: TODAY, NOW, YEAR, MONTH, DAY. Also ISBLANK.",
        ],
        where: "Data › Add computed column…",
      },
      { title: "Operators", body: "Arithmetic + - * / ^, & to join text, and the comparisons = <> < > <= >=." },
      {
        title: "Look up another file",
        body: [
          { code: '=VLOOKUP(order_id, "prices.csv", 2, FALSE)' },
          " returns a column from another open file. Only exact matches are supported, so the last argument is always FALSE. For anything more, use Join.",
        ],
      },
      {
        title: "Functions that have their own tool",
        body: "PROPER is Clean › Title case. SUMIF, COUNTIF and AVERAGEIF are what a pivot table does. Zarnu points you there if you type one.",
      },
    ],
  },
  {
    id: "faq",
    label: "Questions",
    entries: [
      { title: "Is my data uploaded anywhere?", body: "No. Reading, cleaning, charts, the assistant and every query run on this computer." },
      {
        title: "Is my original file changed?",
        body: "Only when you choose Save, and the first time Zarnu keeps a copy of the original beside it. Masked columns are never saved into the original. Save as and Export always write a new file.",
      },
      {
        title: "How big a file can it open?",
        body: "There is no row limit. Files of many gigabytes open and scroll smoothly; the first read of a very large file takes a little longer, and reopening it is almost instant.",
      },
      {
        title: "Does it work offline?",
        body: "Yes, entirely. Checking for updates is the only thing that uses the internet, and only when you ask.",
      },
    ],
  },
];

export interface HelpHit {
  topic: HelpTopic;
  entry: HelpEntry;
}

// Every entry whose title, body and place hold the query, in topic order; null for an empty query.
export function searchHelp(text: string, topics: readonly HelpTopic[] = HELP_TOPICS): HelpHit[] | null {
  const q = text.trim().toLowerCase();
  if (q === "") return null;
  const hits: HelpHit[] = [];
  for (const topic of topics) {
    for (const entry of topic.entries) {
      const all = [entry.title, bodyText(entry.body), entry.where ?? ""].join(" ").toLowerCase();
      if (all.includes(q)) hits.push({ topic, entry });
    }
  }
  return hits;
}

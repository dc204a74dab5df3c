/*
 * Turns a parsed intent into the reply the user sees and, where there is one, the thing to carry
 * out. An overload is picked by the intent's kind; it words the sentence and attaches an op, a
 * chart request or a UI act, or leaves the sentence alone. A UI act carries its arguments as one
 * string with tabs between the fields, so the number and order of fields must stay fixed even when
 * some are empty. Nothing is executed here: sentences such as "Sorted by" are written before the
 * work they describe.
 */
#include "nl/answer.hpp"

#include <array>
#include <type_traits>
#include <utility>
#include <variant>

#include "dates/presets.hpp"
#include "nl/readable.hpp"
#include "state/label_words.hpp"
#include "text/space.hpp"

namespace zarnu::nl {
namespace {

using state::Op;

struct Word {
  std::string_view key, word;
};

// A key missing from this table is worded as "Count" by agg_word.
constexpr std::array<Word, 8> agg_words = {{{"sum", "Total"},
                                            {"avg", "Average"},
                                            {"min", "Minimum"},
                                            {"max", "Maximum"},
                                            {"count", "Count"},
                                            {"median", "Median"},
                                            {"distinct", "Distinct count"},
                                            {"stddev", "Standard deviation"}}};

constexpr std::array<Word, 6> export_words = {{{"csv", "CSV"},
                                               {"xlsx", "Excel"},
                                               {"tsv", "TSV"},
                                               {"json", "JSON"},
                                               {"parquet", "Parquet"},
                                               {"chunked", "CSV files in parts"}}};

constexpr std::array<Word, 6> format_phrases = {{{"whole", "as whole numbers"},
                                                 {"usd", "in dollars"},
                                                 {"eur", "in euros"},
                                                 {"gbp", "in pounds"},
                                                 {"number", "with two decimals"},
                                                 {"percent", "as percentages"}}};

// Panels whose reply does not depend on the value; "xsearch" and "splitfile" are worded apart.
constexpr std::array<Word, 20> panel_replies = {{
    {"sql", "Opening the SQL console."},
    {"scan", "Opening the privacy scan."},
    {"stack", "Opening append. Pick the file to stack under this one."},
    {"batch", "Opening folder processing."},
    {"notes", "Opening notes."},
    {"compare", "Opening compare. Pick the other file to see what changed."},
    {"similar", "Opening merge similar spellings. Pick the column and check each group."},
    {"quality", "Showing a quality bar under each column: fine, blank and needs fixing."},
    {"groupby", "Opening group and total. Pick what to group by and what to add up."},
    {"unpivot", "Opening columns to rows. Pick the columns to turn into rows."},
    {"rejects", "Opening the skipped lines panel."},
    {"delrows", "Deleting the selected rows."},
    {"timeline", "Showing the timeline."},
    {"neardupes",
     "Opening near repeats. Pick the columns to compare and check each group before anything is removed."},
    {"matchfile", "Opening match names. Pick the other file and the name columns."},
    {"recipe_save", "Saving these steps as a recipe."},
    {"certificate", "Opening the compliance suite."},
    {"session_save", "Saving the session. Pick where to put it."},
    {"session_open", "Opening a saved session."},
    {"recipe_apply", "Applying a saved recipe."},
}};

// Returns nothing for an unknown key, so each caller chooses its own fallback wording.
template <std::size_t N>
std::optional<std::string_view> look_up(const std::array<Word, N>& words, std::string_view key) {
  for (const Word& w : words)
    if (w.key == key) return w.word;
  return std::nullopt;
}

// The parts are views, which may point at temporaries built inside the same call: those live until
// the full expression ends, and the result is a copy.
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out += p;
  return out;
}

// Puts the separator between items only: one item comes back unchanged and an empty list gives the
// empty text.
std::string joined(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += sep;
    out += items[i];
  }
  return out;
}

// The base of every answer here. ok is false only for replies that turn the request down or hand
// back a prepared message.
Answer said(std::string say, bool ok = true) {
  Answer a;
  a.say = std::move(say);
  a.ok = ok;
  return a;
}

// Answers built by with_op, with_chart and ui_act each carry one thing to do beside the sentence,
// never two.
Answer with_op(std::string say, Op op) {
  Answer a = said(std::move(say));
  a.op = std::move(op);
  return a;
}

Answer with_chart(std::string say, ChartReq chart) {
  Answer a = said(std::move(say));
  a.chart = std::move(chart);
  return a;
}

// Any operator not listed, "contains" among them, reads as "contains". highlight_words falls back
// to "is" instead, so the two are not interchangeable.
std::string_view filter_words(std::string_view op) {
  if (op == "equals") return "is";
  if (op == "not_equals") return "is not";
  if (op == "gt") return "is above";
  if (op == "lt") return "is below";
  if (op == "not_contains") return "does not contain";
  return "contains";
}

// Uses its own operator names: "has" is the containing test here, and equality is what remains.
std::string_view highlight_words(std::string_view op) {
  if (op == "gt") return "is more than";
  if (op == "lt") return "is less than";
  if (op == "has") return "contains";
  return "is";
}

// Names the separator for the sentence only; the caller still sends the original text. ", " is
// trimmed and reads as "comma", while a separator of nothing but spaces, or an empty one, reads as
// "space".
std::string_view separator_word(std::string_view sep) {
  const std::string_view s = text::trim_space(sep);
  if (s.empty()) return "space";
  // Size is in bytes, so a single character outside ASCII also ends up as "separator".
  if (s.size() > 1) return "separator";
  switch (s.front()) {
    case ',': return "comma";
    case '-': return "dash";
    case '/': return "slash";
    case ';': return "semicolon";
    case '|': return "pipe";
    default: return "separator";
  }
}

// A full request reads "Total of Sales per Region, split by Year, as a bar chart." Without a
// measure rows are counted, so the aggregate is left out of the wording.
std::string chart_say(const Intent::Chart& c) {
  // "auto" names no particular chart, so the sentence says nothing about the kind.
  const std::string kind = c.kind == "auto" ? "" : cat({", as a ", c.kind, " chart"});
  const std::string split = c.split ? cat({", split by ", *c.split}) : "";
  if (!c.measure) return cat({"Row count per ", c.col, split, kind, "."});
  return cat({agg_word(c.agg), " of ", *c.measure, " per ", c.col, split, kind, "."});
}

// A std::string rather than a view, so that literals can be joined to it with +.
const std::string pivot_tip = " Tip: try \"pivot <measure> by <row> and <column>\" for quick results.";

// Sends row, column, measure and aggregate in that order, with missing ones left empty: row
// Region, measure Sales and aggregate sum give "Region", an empty field, "Sales" and "sum". The
// sentence mentions a column only when there is a row too, but the value carries it either way.
Answer pivot_answer(const Intent::Pivot& p) {
  // A view into the intent's own text, or the empty view when the part is missing.
  const auto part = [](const std::optional<std::string>& o) { return o ? std::string_view(*o) : std::string_view(); };
  const std::string value = cat({part(p.row), "\t", part(p.col), "\t", part(p.measure), "\t", part(p.agg)});
  std::string say;
  if (!p.row)
    say = "Opening the pivot panel." + pivot_tip;
  else if (!p.col)
    say = cat({"Opening the pivot panel with ", *p.row, " as rows."}) + pivot_tip;
  else
    say = cat({"Opening the pivot panel with ", *p.row, " as rows and ", *p.col, " as columns."}) + pivot_tip;
  return ui_act("pivot", value, std::move(say));
}

// The start value decides between two actions: without one the column is filled down and the value
// is the column alone; with one it is numbered and the value is column, tab, start. An empty
// column stands for the selected one in both.
Answer fill_down_answer(const Intent::FillDown& f) {
  if (f.start.empty()) {
    if (f.col.empty()) return ui_act("filldown", "", "Filling the selected column down to the last row.");
    return ui_act("filldown", f.col, cat({"Filling ", f.col, " down to the last row."}));
  }
  const std::string value = cat({f.col, "\t", f.start});
  if (f.col.empty()) return ui_act("filldown", value, cat({"Numbering the selected column from ", f.start, "."}));
  return ui_act("filldown", value, cat({"Numbering ", f.col, " from ", f.start, ", counting up by 1."}));
}

// The value has five fields: column, operator, compared value, tone, and "row" or "cell".
Answer highlight_answer(const Intent::Highlight& h) {
  // Taking colours off has no operator or value, so those two fields are sent empty to keep the
  // tone in fourth place. An empty column means the whole sheet.
  if (h.tone == "none") {
    std::string say = h.col.empty() ? "Took every colour off the sheet." : cat({"Took the colours off ", h.col, "."});
    return ui_act("highlight", cat({h.col, "\t\t\tnone\tcell"}), std::move(say));
  }
  const std::string_view where = h.row ? "row" : "cell";
  return ui_act("highlight", cat({h.col, "\t", h.op, "\t", h.value, "\t", h.tone, "\t", where}),
                cat({"Coloured the ", h.row ? "rows" : "cells", " where ", h.col, " ", highlight_words(h.op), " ",
                     h.value, ". Nothing in the file changed, and you can take it off from the timeline."}));
}

// "plain" removes a format and needs a sentence of its own. The others fit one pattern, as in
// "Showing Price in dollars.", and an unknown format reads "as typed".
Answer format_answer(const Intent::Format& f) {
  const std::string value = cat({f.col, "\t", f.fmt});
  if (f.fmt == "plain")
    return ui_act("format", value,
                  cat({"Took the number format off ", f.col, ", so it shows the values as they are in the file."}));
  return ui_act("format", value,
                cat({"Showing ", f.col, " ", look_up(format_phrases, f.fmt).value_or("as typed"),
                     ". The values themselves are unchanged."}));
}

// Two panels change their wording with the value; the rest use the table or a general sentence.
// The value is passed on in each case, even when the sentence does not mention it.
Answer open_answer(const Intent::Open& o) {
  std::string say;
  if (o.what == "xsearch")
    say = o.value.empty() ? "Opening search across files." : cat({"Searching every open file for ", o.value, "."});
  else if (o.what == "splitfile")
    say = o.value.empty() ? "Opening split by column. Pick the column to split on."
                          : cat({"Splitting into one file per ", o.value, ". Pick a folder to save them in."});
  else
    say = look_up(panel_replies, o.what).value_or("Opening that panel.");
  return ui_act(o.what, o.value, std::move(say));
}

// The op keeps the operator as given; only the sentence uses the worded form.
Answer answer_of(const Intent::Filter& f) {
  return with_op(cat({"Keeping rows where ", f.col, " ", filter_words(f.op), " ", f.value, "."}),
                 Op::Filter{f.col, f.op, f.value});
}
Answer answer_of(const Intent::Sort& s) {
  return with_op(cat({"Sorted by ", s.col, ", ", s.desc ? "highest first" : "lowest first", "."}),
                 Op::Sort{s.col, s.desc});
}
Answer answer_of(const Intent::Chart& c) {
  return with_chart(chart_say(c), ChartReq{c.col, c.measure, c.agg, c.kind, c.split});
}
// A chart request with its choices already made: rows counted per value of the column, drawn as
// bars, with no measure and no split.
Answer answer_of(const Intent::Summarize& s) {
  return with_chart(cat({"Here is a breakdown of ", s.col, "."}),
                    ChartReq{s.col, std::nullopt, "count", "bar", std::nullopt});
}
Answer answer_of(const Intent::Mask& m) {
  return with_op(cat({"Masked ", m.col, " (", m.mode, "). It stays masked in exports."}), Op::Mask{m.col, m.mode});
}
Answer answer_of(const Intent::Unmask& u) {
  return with_op(cat({"Unmasked ", u.col, "."}), Op::Unmask{u.col});
}
// Hiding is carried out as dropping the column, and the sentence says so.
Answer answer_of(const Intent::Hide& h) {
  return with_op(cat({"Dropped ", h.col, "."}), Op::DropColumn{h.col});
}
// Only starts the scan: no column is masked by this answer.
Answer answer_of(const Intent::Redact&) {
  return ui_act("redact", "", "Scanning for personal data. I will show you what I find before masking anything.");
}
Answer answer_of(const Intent::RedactRule& r) {
  return ui_act("redact_rule", r.rule,
                cat({"Redacting all personal data under ", r.rule == "hipaa" ? "HIPAA" : "GDPR", "."}));
}
// The same list is joined twice: with tabs for the act, and with commas for the reader.
Answer answer_of(const Intent::RedactColumns& r) {
  return ui_act("redact_cols", joined(r.cols, "\t"),
                cat({"Redacting ", r.cols.size() == 1 ? "column" : "columns", ": ", joined(r.cols, ", "), "."}));
}
// The expression '' is SQL for an empty text, so it is described as an empty column. Any other
// goes through readable_expr for the sentence, while the op gets it unchanged.
Answer answer_of(const Intent::Add& a) {
  std::string say = a.expr == "''" ? cat({"Added an empty column called ", a.name, "."})
                                   : cat({"Added a column called ", a.name, ", set to ", readable_expr(a.expr), "."});
  return with_op(std::move(say), Op::AddColumn{a.name, a.expr, std::nullopt});
}
// Carries the sentence alone, with no op, chart or UI act; undo and redo below do the same.
Answer answer_of(const Intent::ClearFilters&) {
  return said("Cleared the filters.");
}
Answer answer_of(const Intent::Undo&) {
  return said("Stepped back one action.");
}
Answer answer_of(const Intent::Redo&) {
  return said("Stepped forward one action.");
}
Answer answer_of(const Intent::Find& f) {
  return ui_act("find", f.needle, cat({"Looking for \"", f.needle, "\"."}));
}
Answer answer_of(const Intent::GoTo& g) {
  return ui_act("goto", g.row, cat({"Jumping to row ", g.row, "."}));
}
Answer answer_of(const Intent::Export& e) {
  return ui_act("export", e.format,
                cat({"Exporting the view as ", look_up(export_words, e.format).value_or("Excel"),
                     ". Pick where to save it."}));
}
// A missing column means every column, and the op receives it still missing.
Answer answer_of(const Intent::Replace& r) {
  return with_op(cat({"Replaced \"", r.find, "\" with \"", r.with, "\" in ", r.col ? *r.col : "every column", "."}),
                 Op::Replace{r.col, r.find, r.with, false, false});
}
Answer answer_of(const Intent::Clean& c) {
  return with_op(cat({state::upper_first(state::clean_word(c.how)), " ", c.col, "."}), Op::Clean{c.col, c.how});
}
// An empty list compares whole rows; otherwise only the listed columns decide what is a repeat.
Answer answer_of(const Intent::Dedupe& d) {
  std::string say = d.cols.empty() ? "Removed rows that repeat every column."
                                   : cat({"Removed rows repeating ", joined(d.cols, ", "), "."});
  return with_op(std::move(say), Op::Dedupe{d.cols});
}
// Column Name with separator ", " sends Name, a tab and ", " as written, and says "Splitting Name
// on the comma."
Answer answer_of(const Intent::Split& s) {
  return ui_act("split", cat({s.col, "\t", s.sep}), cat({"Splitting ", s.col, " on the ", separator_word(s.sep), "."}));
}
Answer answer_of(const Intent::Join&) {
  return ui_act("join", "", "Opening the join bar. Pick the other file and the column to match on.");
}
Answer answer_of(const Intent::FillDown& f) {
  return fill_down_answer(f);
}
// Opens a picker and converts nothing. With no column the "for" part drops out of the sentence,
// while the value still begins with the tab.
Answer answer_of(const Intent::DateFormat& d) {
  return ui_act("dateformat", cat({d.col, "\t", d.to}),
                cat({"Opening the date format picker", d.col.empty() ? "" : cat({" for ", d.col}), ", set to ",
                     dates::format_name(d.to),
                     ". It will show you how your dates are being read, and how many cells cannot be read at all, "
                     "before anything changes."}));
}
Answer answer_of(const Intent::Pivot& p) {
  return pivot_answer(p);
}
Answer answer_of(const Intent::ToNumber& t) {
  return ui_act("tonumber", t.col, cat({"Checking ", t.col, " for values that are not numbers."}));
}
// With no new name there is nothing to apply yet, so the rename box is opened in place of an op.
Answer answer_of(const Intent::Rename& r) {
  if (r.to.empty()) return ui_act("renamecol", r.col, cat({"Opening the rename box for ", r.col, "."}));
  return with_op(cat({"Renamed ", r.col, " to ", r.to, "."}), Op::RenameColumn{r.col, r.to});
}
// Shared by the two kinds below, so asking to check and asking to fix get the same sentence. An
// empty column means every column.
std::string rogue_say(const std::string& col) {
  return cat({"Checking ", col.empty() ? "every column" : col, " for values that break the pattern."});
}
Answer answer_of(const Intent::Rogue& r) {
  return said(rogue_say(r.col));
}
Answer answer_of(const Intent::FixRogue& r) {
  return said(rogue_say(r.col));
}
// An empty column asks for a row across all number columns; the value then starts with the tab, as
// in a tab followed by "sum".
Answer answer_of(const Intent::Total& t) {
  std::string say = t.col.empty() ? cat({"Added a ", agg_word(t.agg), " row at the bottom for every number column."})
                                  : cat({"Added the ", agg_word(t.agg), " of ", t.col, " at the bottom."});
  return ui_act("totals", cat({t.col, "\t", t.agg}), std::move(say));
}
Answer answer_of(const Intent::Highlight& h) {
  return highlight_answer(h);
}
Answer answer_of(const Intent::Format& f) {
  return format_answer(f);
}
Answer answer_of(const Intent::Tidy&) {
  return said("Looking for things to tidy across the file.");
}
// The text was prepared with the intent and is passed on as it is.
Answer answer_of(const Intent::AskOrRefuse& a) {
  return said(a.said, false);
}
// The same op as a filter, which keeps the rows that match. The column, operator and value must
// therefore describe the rows that break the rule, while r.said words the rule itself.
Answer answer_of(const Intent::Rule& r) {
  return with_op(cat({"Showing the rows that break the rule: ", r.said, "."}), Op::Filter{r.col, r.op, r.value});
}
Answer answer_of(const Intent::SmartChart&) {
  return said("Looking for the chart that says the most about this file.");
}
// An empty column means unfreeze, and is sent as an empty value.
Answer answer_of(const Intent::Freeze& f) {
  return ui_act("freeze", f.col, f.col.empty() ? "Unfroze the columns." : cat({"Froze the columns up to ", f.col, "."}));
}
Answer answer_of(const Intent::ClearSort&) {
  return said("Put the rows back in their original order.");
}
Answer answer_of(const Intent::Open& o) {
  return open_answer(o);
}
Answer answer_of(const Intent::Unsupported&) {
  return said("I can't do that yet. Help \u203a Tumo lists what I can do.", false);
}
Answer answer_of(const Intent::Refuse&) {
  // The reason is for the trace, not the user.
  return said("I only answer questions about the file you have open. Try asking about one of its columns.", false);
}

}  // namespace

// The overload is chosen at compile time for each kind the variant can hold, so a new kind does
// not compile until it has its own answer_of.
Answer plan(const Intent& intent) {
  return std::visit([](const auto& kind) { return answer_of(kind); }, intent.v);
}

// Copies kind and value into the answer, so callers may pass views of temporaries.
Answer ui_act(std::string_view kind, std::string_view value, std::string say) {
  Answer a = said(std::move(say));
  a.ui = UiAct{std::string(kind), std::string(value)};
  return a;
}

// The returned view points into the constant table or at a literal, so it stays valid after agg is
// gone.
std::string_view agg_word(std::string_view agg) {
  return look_up(agg_words, agg).value_or("Count");
}

// Phrases an unknown way of cleaning as plain "clean". The results are views of literals and do
// not depend on how.
std::string_view clean_ask(std::string_view how) {
  if (how == "upper") return "make UPPER CASE";
  if (how == "lower") return "make lower case";
  if (how == "title") return "Title Case";
  if (how == "trim") return "trim the spaces in";
  return "clean";
}

}  // namespace zarnu::nl

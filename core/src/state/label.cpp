/*
 * Builds the sentence that describes an operation and the column text it applies to, keeping no
 * state of its own. Both public functions visit the operation's variant with a set of lambdas, and
 * the small helpers and the phrases of label_words fill in counts, lists and wording. label_for
 * has one lambda per kind and no fallback, so a new kind does not compile until it gets a
 * sentence. target_of ends in a generic lambda that reads `col`, so a new kind without such a
 * member needs a lambda of its own there.
 */
#include "state/label.hpp"

#include <cstdint>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "dates/presets.hpp"
#include "state/label_words.hpp"

namespace zarnu::state {
namespace {

// Inherits the call operator of each lambda, so that overload resolution picks the one for the
// alternative held. The using line is needed because a name found in several bases would otherwise
// be ambiguous.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Lets the braces in the calls below deduce the base types, since lambda types cannot be written
// out.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// The separator goes before each item but the first, so an empty list gives empty text and a
// single item stands alone.
std::string joined(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

// Gives "1 row", "0 rows" or "5 rows"; the noun must be one that takes a plain "s", as nothing
// else is appended.
std::string count(std::uint64_t n, std::string_view noun) {
  return std::to_string(n) + " " + std::string(noun) + std::string(plural(n));
}

// Sizes the painted area: no columns stands for whole rows, one column is named, and more are only
// multiplied out, so 3 rows by 2 columns reads "6 cells".
std::string painted_part(const Op::Paint& p) {
  const std::uint64_t rows = p.rids.size();
  if (p.cols.empty()) return count(rows, "row");
  if (p.cols.size() == 1) return count(rows, "cell") + " in " + p.cols[0];
  // The plural can be fixed here: with two or more columns the product is 0 or at least 2, never
  // 1.
  return std::to_string(rows * p.cols.size()) + " cells";
}

}  // namespace

std::string label_for(const Op& op) {
  // std::visit needs the same return type from every lambda, hence the spelled-out std::string; a
  // lambda returning a bare literal would otherwise deduce a character pointer.
  return std::visit(
      Overloaded{
          [](const Op::Filter& f) -> std::string {
            // These two kinds must be caught before the general sentence, because filter_words has
            // no phrase for them and would answer "contains".
            if (f.kind == "bad") return "Showing rows with a problem in " + f.col;
            if (f.kind == "good") return "Hid the rows with a problem in " + f.col;
            return "Kept rows where " + f.col + " " + std::string(filter_words(f.kind)) + " \"" +
                   filter_value_words(f.kind, f.value) + "\"";
          },
          [](const Op::Unfilter&) -> std::string { return "Removed a filter"; },
          [](const Op::Sort& s) -> std::string {
            return "Sorted by " + s.col + ", " + (s.desc ? "highest first" : "lowest first");
          },
          [](const Op::Unsort&) -> std::string { return "Put the rows back in their original order"; },
          [](const Op::Edit& e) -> std::string { return "Edited " + e.col + " in row " + std::to_string(e.rid + 1); },
          [](const Op::DropColumn& d) -> std::string { return "Dropped " + d.col; },
          [](const Op::AddColumn& a) -> std::string {
            std::string out = "Added a column called " + a.name;
            // Positions count from zero but are shown from one, so a stored 0 reads "at position
            // 1". Without a position the sentence leaves the place out.
            if (a.to) out += " at position " + std::to_string(*a.to + 1);
            return out;
          },
          [](const Op::Fill& f) -> std::string { return "Filled " + count(f.cells.size(), "cell") + " in " + f.col; },
          [](const Op::Mask& m) -> std::string { return "Masked " + m.col + ", " + std::string(mask_words(m.mode)); },
          [](const Op::Unmask& u) -> std::string { return "Unmasked " + u.col; },
          [](const Op::Replace& r) -> std::string {
            // A missing column is worded "every column", the same text target_of gives for this
            // step.
            return "Replaced \"" + r.find + "\" with \"" + r.with + "\" in " + (r.col ? *r.col : "every column");
          },
          [](const Op::Standardize& s) -> std::string {
            // The set counts distinct results: three spellings mapped to "US", "US" and "UK" read
            // "Merged 3 spellings into 2 values".
            std::set<std::string> targets;
            for (const auto& pair : s.map) targets.insert(std::get<1>(pair));
            return "Merged " + count(s.map.size(), "spelling") + " into " + count(targets.size(), "value") + " in " +
                   s.col;
          },
          [](const Op::Clean& c) -> std::string { return upper_first(clean_word(c.how)) + " " + c.col; },
          [](const Op::ToNumber& t) -> std::string {
            std::string out = "Forced " + t.col + " to numbers";
            // With "0" as the replacement the sentence ends ", anything else set to 0"; with an
            // empty one it stops after "numbers".
            if (!t.bad.empty()) out += ", anything else set to " + t.bad;
            return out;
          },
          [](const Op::FixBad& f) -> std::string {
            // An empty replacement is worded as clearing, so that the sentence does not end in a
            // bare pair of quotes.
            if (f.with.empty()) return "Cleared the problem values in " + f.col;
            return "Set the problem values in " + f.col + " to \"" + f.with + "\"";
          },
          [](const Op::Dedupe& d) -> std::string {
            if (d.cols.empty()) return "Removed duplicate rows";
            return "Removed rows repeating " + joined(d.cols, ", ");
          },
          [](const Op::DedupeNear& d) -> std::string {
            return "Removed " + count(d.rids.size(), "row") + " that nearly repeat " + joined(d.cols, ", ");
          },
          [](const Op::DeleteRows& d) -> std::string { return "Deleted " + count(d.rids.size(), "row"); },
          [](const Op::Split& s) -> std::string { return "Split " + s.col + " into " + joined(s.into, " and "); },
          [](const Op::Paste& p) -> std::string {
            // Counts every cell written into existing rows plus the non-empty values of the added
            // rows. Four cells and one added row of "a", "" and "b" give "Pasted 6 cells, adding 1
            // row".
            std::uint64_t n = p.cells.size();
            for (const auto& row : p.added) {
              for (const auto& value : row) n += value.empty() ? 0 : 1;
            }
            std::string out = "Pasted " + count(n, "cell");
            // With no added rows neither condition holds and nothing about rows is said.
            if (p.added.size() == 1) out += ", adding 1 row";
            if (p.added.size() > 1) out += ", adding " + std::to_string(p.added.size()) + " rows";
            return out;
          },
          [](const Op::FillDown& f) -> std::string { return "Filled " + f.col + " down " + count(f.rows, "row"); },
          [](const Op::DateFormat& d) -> std::string {
            return "Formatted " + d.col + " as " + dates::format_name(d.to);
          },
          [](const Op::AddRows& a) -> std::string {
            // The list of lines decides the wording: without it the rows count as newly added,
            // with it they count as recovered. A single line is cited by its stored number, with
            // no 1 added as there is for row ids and positions. Several lines are summed up by the
            // number of rows, not of lines.
            if (a.lines.empty()) return "Added " + count(a.rows.size(), "row");
            if (a.lines.size() == 1) return "Recovered line " + std::to_string(a.lines[0]) + " from the file";
            return "Recovered " + count(a.rows.size(), "skipped line") + " from the file";
          },
          [](const Op::RenameColumn& r) -> std::string { return "Renamed " + r.col + " to " + r.to; },
          [](const Op::MoveColumn& m) -> std::string {
            // The stored position counts from zero, so 2 is shown as position 3.
            return "Moved " + m.col + " to position " + std::to_string(m.to + 1);
          },
          [](const Op::MoveRows& m) -> std::string { return "Moved " + count(m.rids.size(), "row"); },
          [](const Op::Highlight& h) -> std::string {
            // The tone goes through colour_of, so an unknown tone is called red here, the same
            // colour fill_of falls back to.
            return "Coloured the " + std::string(h.row ? "rows" : "cells") + " " + std::string(colour_of(h.tone)) +
                   " where " + h.col + " " + rule_words(h.kind, h.value);
          },
          [](const Op::Paint& p) -> std::string {
            // A missing tone means the paint is taken off; this has to be settled before the tone
            // is dereferenced below.
            if (!p.tone) return "Took the colour off " + painted_part(p);
            return "Coloured " + painted_part(p) + " " + std::string(colour_of(*p.tone));
          },
          [](const Op::Unhighlight& u) -> std::string {
            // The sentence narrows with what is given: no column covers everything, a column alone
            // covers that column, and a column with both kind and value names one rule.
            if (!u.col) return "Took off every colour";
            // Both are needed to word the rule; if just one of them is set, the sentence names the
            // column alone.
            if (u.kind && u.value)
              return "Took the colour off " + *u.col + " where it " + rule_words(*u.kind, *u.value);
            return "Took the colour off " + *u.col;
          },
      },
      op.v);
}

// A lambda written for a kind wins over the generic one at the end, as a non-template is preferred
// on an equal match, so their order does not matter. Lists of columns come back as one text joined
// with commas.
std::string target_of(const Op& op) {
  return std::visit(Overloaded{
                        [](const Op::Replace& r) -> std::string { return r.col ? *r.col : "every column"; },
                        [](const Op::Dedupe& d) { return joined(d.cols, ", "); },
                        [](const Op::DedupeNear& d) { return joined(d.cols, ", "); },
                        [](const Op::Paint& p) { return joined(p.cols, ", "); },
                        [](const Op::Paste& p) -> std::string {
                          // The column of the first pasted cell stands for the whole paste, even
                          // when others follow. A paste that only adds rows has no cell to read,
                          // and front() on an empty list would be undefined.
                          return p.cells.empty() ? std::string() : std::get<1>(p.cells.front());
                        },
                        [](const Op::Unhighlight& u) { return u.col.value_or(""); },
                        [](const Op::AddColumn& a) { return a.name; },
                        [](const Op::Unfilter&) { return std::string(); },
                        [](const Op::Unsort&) { return std::string(); },
                        [](const Op::DeleteRows&) { return std::string(); },
                        [](const Op::AddRows&) { return std::string(); },
                        [](const Op::MoveRows&) { return std::string(); },
                        // Every other operation names its column; a rename names the old name.
                        [](const auto& other) -> std::string { return other.col; },
                    },
                    op.v);
}

}  // namespace zarnu::state

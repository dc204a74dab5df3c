#pragma once

// One typed request or plan step, as the interface, the interpreter and the language model exchange it. The
// writer's compact text of any intent reads back as an equal intent, on the text road and from a parsed value;
// the readers check the JSON shape only (whether a column or word makes sense is the checker's job).

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "json/decode.hpp"
#include "json/writer.hpp"

namespace zarnu::nl {

// The 41 kinds, in the order of their tags. Texts are kept exactly as they arrive; an empty text is a text.
struct Intent {
  struct Filter {
    std::string col, op, value;
    bool operator==(const Filter&) const = default;
  };
  struct Sort {
    std::string col;
    bool desc = false;
    bool operator==(const Sort&) const = default;
  };
  struct Chart {
    std::string col;
    std::optional<std::string> measure;  // none: a count of rows
    std::string agg, kind;
    std::optional<std::string> split;
    bool operator==(const Chart&) const = default;
  };
  struct Summarize {
    std::string col;
    bool operator==(const Summarize&) const = default;
  };
  struct Mask {
    std::string col, mode;
    bool operator==(const Mask&) const = default;
  };
  struct Unmask {
    std::string col;
    bool operator==(const Unmask&) const = default;
  };
  struct Hide {
    std::string col;
    bool operator==(const Hide&) const = default;
  };
  struct Redact {
    bool operator==(const Redact&) const = default;
  };
  struct RedactRule {
    std::string rule;
    bool operator==(const RedactRule&) const = default;
  };
  struct RedactColumns {
    std::vector<std::string> cols;
    bool operator==(const RedactColumns&) const = default;
  };
  struct Add {
    std::string name, expr;
    bool operator==(const Add&) const = default;
  };
  struct ClearFilters {
    bool operator==(const ClearFilters&) const = default;
  };
  struct Undo {
    bool operator==(const Undo&) const = default;
  };
  struct Redo {
    bool operator==(const Redo&) const = default;
  };
  struct Find {
    std::string needle;
    bool operator==(const Find&) const = default;
  };
  struct GoTo {
    std::string row;  // the row number as text
    bool operator==(const GoTo&) const = default;
  };
  struct Export {
    std::string format;
    bool operator==(const Export&) const = default;
  };
  struct Replace {
    std::optional<std::string> col;  // none: every column
    std::string find, with;
    bool operator==(const Replace&) const = default;
  };
  struct Clean {
    std::string col, how;
    bool operator==(const Clean&) const = default;
  };
  struct Dedupe {
    std::vector<std::string> cols;  // empty: every column
    bool operator==(const Dedupe&) const = default;
  };
  struct Split {
    std::string col, sep;
    bool operator==(const Split&) const = default;
  };
  struct Join {
    bool operator==(const Join&) const = default;
  };
  struct FillDown {
    std::string col, start;
    bool operator==(const FillDown&) const = default;
  };
  struct DateFormat {
    std::string col, to;
    bool operator==(const DateFormat&) const = default;
  };
  struct Pivot {
    std::optional<std::string> row, col, measure, agg;
    bool operator==(const Pivot&) const = default;
  };
  struct ToNumber {
    std::string col;
    bool operator==(const ToNumber&) const = default;
  };
  struct Rename {
    std::string col, to;
    bool operator==(const Rename&) const = default;
  };
  struct Rogue {
    std::string col;
    bool keep = false;
    bool operator==(const Rogue&) const = default;
  };
  struct FixRogue {
    std::string col, with;
    bool operator==(const FixRogue&) const = default;
  };
  struct Total {
    std::string col, agg;
    bool operator==(const Total&) const = default;
  };
  struct Highlight {
    std::string col, op, value, tone;
    bool row = false;  // whole rows, not just the cells
    bool operator==(const Highlight&) const = default;
  };
  struct Format {
    std::string col, fmt;
    bool operator==(const Format&) const = default;
  };
  struct Tidy {
    bool operator==(const Tidy&) const = default;
  };
  struct AskOrRefuse {
    std::string said;
    bool operator==(const AskOrRefuse&) const = default;
  };
  struct Rule {
    std::string col, op, value, said;
    bool operator==(const Rule&) const = default;
  };
  struct SmartChart {
    std::string col, measure;
    bool split = false;
    bool operator==(const SmartChart&) const = default;
  };
  struct Freeze {
    std::string col;  // empty: unfreeze
    bool operator==(const Freeze&) const = default;
  };
  struct ClearSort {
    bool operator==(const ClearSort&) const = default;
  };
  struct Open {
    std::string what, value;
    bool operator==(const Open&) const = default;
  };
  struct Unsupported {
    bool operator==(const Unsupported&) const = default;
  };
  struct Refuse {
    std::string reason;
    bool operator==(const Refuse&) const = default;
  };

  using Variant = std::variant<Filter, Sort, Chart, Summarize, Mask, Unmask, Hide, Redact, RedactRule, RedactColumns,
                               Add, ClearFilters, Undo, Redo, Find, GoTo, Export, Replace, Clean, Dedupe, Split, Join,
                               FillDown, DateFormat, Pivot, ToNumber, Rename, Rogue, FixRogue, Total, Highlight, Format,
                               Tidy, AskOrRefuse, Rule, SmartChart, Freeze, ClearSort, Open, Unsupported, Refuse>;

  Variant v;

  Intent() : v(Unsupported{}) {}
  template <class T>
  requires std::is_constructible_v<Variant, T&&> &&(!std::is_same_v<std::remove_cvref_t<T>, Intent>)Intent(T&& kind)
      : v(std::forward<T>(kind)) {}

  std::size_t index() const { return v.index(); }
  std::string_view tag() const;
  template <class T>
  T* get_if() {
    return std::get_if<T>(&v);
  }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&v);
  }

  bool operator==(const Intent&) const = default;

  // Appends the compact object: "action" first, then every member in declaration order, defaults included,
  // none as null. Never fails and never writes a raw line break, so an intent always fits on one plan line.
  void serialize(std::string& out) const;
  // The same object as one value of a larger document the caller is writing.
  void serialize(json::Writer& w) const;
  std::string compact() const;

  // One intent from JSON text (one plan line): white space around it only; envelope and syntax errors end with
  // " at line L column C", the kind's member errors carry no position.
  static std::expected<Intent, std::string> from_text(std::string_view text);
  // From a value already read. A command argument presents its members in byte order of their names, one per
  // name, and its errors carry no position.
  static std::expected<Intent, std::string> from_value(const json::Node& value);
};

// The record reader on either road; envelope errors keep their place in a text, member errors lose it.
json::Result<Intent> read_intent(const json::Node& node);
json::Status decode(const json::Node& node, Intent& out);
inline void write(json::Writer& w, const Intent& intent) {
  intent.serialize(w);
}

}  // namespace zarnu::nl

#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/decode.hpp"
#include "json/writer.hpp"

namespace zarnu::state {

using RowId = std::uint64_t;

// One change to a tab's data: the 29 kinds, in the order their tags are listed. Plain values: a copy owns all
// its texts and lists.
struct Op {
  struct Filter {
    std::string col, kind, value;
    bool operator==(const Filter&) const = default;
  };
  struct Unfilter {
    std::size_t idx = 0;
    bool operator==(const Unfilter&) const = default;
  };
  struct Sort {
    std::string col;
    bool desc = false;
    bool operator==(const Sort&) const = default;
  };
  struct Unsort {
    bool operator==(const Unsort&) const = default;
  };
  struct Edit {
    RowId rid = 0;
    std::string col, value;
    bool operator==(const Edit&) const = default;
  };
  struct DropColumn {
    std::string col;
    bool operator==(const DropColumn&) const = default;
  };
  struct AddColumn {
    std::string name, expr;
    std::optional<std::size_t> to;
    bool operator==(const AddColumn&) const = default;
  };
  struct Fill {
    std::string col;
    std::vector<std::tuple<RowId, std::string>> cells;
    bool operator==(const Fill&) const = default;
  };
  struct Mask {
    std::string col, mode;
    bool operator==(const Mask&) const = default;
  };
  struct Unmask {
    std::string col;
    bool operator==(const Unmask&) const = default;
  };
  struct Replace {
    std::optional<std::string> col;  // none: every column
    std::string find, with;
    bool case_ = false;  // "case": letter case must match
    bool whole = false;
    bool operator==(const Replace&) const = default;
  };
  struct Standardize {
    std::string col;
    std::vector<std::tuple<std::string, std::string>> map;
    bool operator==(const Standardize&) const = default;
  };
  struct Clean {
    std::string col, how;
    bool operator==(const Clean&) const = default;
  };
  struct ToNumber {
    std::string col, bad;
    bool operator==(const ToNumber&) const = default;
  };
  struct FixBad {
    std::string col, kind, with;
    bool operator==(const FixBad&) const = default;
  };
  struct Dedupe {
    std::vector<std::string> cols;
    bool operator==(const Dedupe&) const = default;
  };
  struct DedupeNear {
    std::vector<std::string> cols;
    std::vector<RowId> rids;
    bool operator==(const DedupeNear&) const = default;
  };
  struct DeleteRows {
    std::vector<RowId> rids;
    bool operator==(const DeleteRows&) const = default;
  };
  struct Split {
    std::string col, sep;
    std::vector<std::string> into;
    bool operator==(const Split&) const = default;
  };
  struct Paste {
    std::vector<std::tuple<RowId, std::string, std::string>> cells;  // row id, column, value
    std::vector<std::vector<std::string>> added;                     // rows added past the end
    bool operator==(const Paste&) const = default;
  };
  struct FillDown {
    std::string col;
    std::vector<std::tuple<RowId, RowId, std::uint64_t>> ranges;  // first, last, rows filled before
    std::uint64_t rows = 0;
    std::string value, mode;
    bool operator==(const FillDown&) const = default;
  };
  struct DateFormat {
    std::string col, to, reading;
    bool operator==(const DateFormat&) const = default;
  };
  struct AddRows {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::uint64_t> lines;
    std::optional<RowId> before;
    bool operator==(const AddRows&) const = default;
  };
  struct RenameColumn {
    std::string col, to;
    bool operator==(const RenameColumn&) const = default;
  };
  struct MoveColumn {
    std::string col;
    std::size_t to = 0;
    bool operator==(const MoveColumn&) const = default;
  };
  struct MoveRows {
    std::vector<RowId> rids;
    std::optional<RowId> before;  // none: to the end
    bool operator==(const MoveRows&) const = default;
  };
  struct Highlight {
    std::string col, kind, value, tone;
    bool row = false;
    bool operator==(const Highlight&) const = default;
  };
  struct Paint {
    std::vector<RowId> rids;
    std::vector<std::string> cols;    // empty: whole rows
    std::optional<std::string> tone;  // none: take the paint off
    bool operator==(const Paint&) const = default;
  };
  struct Unhighlight {
    std::optional<std::string> col, kind, value;
    bool operator==(const Unhighlight&) const = default;
  };

  using Variant =
      std::variant<Filter, Unfilter, Sort, Unsort, Edit, DropColumn, AddColumn, Fill, Mask, Unmask, Replace,
                   Standardize, Clean, ToNumber, FixBad, Dedupe, DedupeNear, DeleteRows, Split, Paste, FillDown,
                   DateFormat, AddRows, RenameColumn, MoveColumn, MoveRows, Highlight, Paint, Unhighlight>;

  Variant v;

  Op() : v(Unsort{}) {}
  template <class T>
  requires std::is_constructible_v<Variant, T&&> &&(!std::is_same_v<std::remove_cvref_t<T>, Op>)Op(T&& kind)
      : v(std::forward<T>(kind)) {}

  std::size_t index() const { return v.index(); }
  template <class T>
  T* get_if() {
    return std::get_if<T>(&v);
  }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&v);
  }

  Op clone() const { return *this; }
  bool operator==(const Op&) const = default;

  // Appends the operation in the writer's layout: "type" first, then the members in declaration order.
  void serialize(json::Writer& w) const;
  // The compact text; equal operations give identical bytes.
  std::string compact() const;

  // From JSON text: errors end with " at line L column C".
  static std::expected<Op, std::string> from_text(std::string_view text);
  // From an already parsed value (members in byte order, no positions).
  static std::expected<Op, std::string> from_value(const nlohmann::json& value);
  // The member "op" of a command's argument object, with the command layer's error texts.
  static std::expected<Op, std::string> from_command(const nlohmann::json& args, std::string_view command);
};

// The kind word of the step that records an operation ("filter", "sort", "colour", ...).
std::string_view kind_of(const Op& op);

// The record reader on either road, for documents that hold operations (recipes, saved steps).
json::Status decode(const json::Node& node, Op& out);
inline void write(json::Writer& w, const Op& op) {
  op.serialize(w);
}

}  // namespace zarnu::state

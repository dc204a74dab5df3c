/*
 * Reads typed values, records and tagged unions out of a node, which wraps either a value parsed
 * from text or a command argument, so the decoding rules are written once for both. The scalar
 * decoders check the node's type before using its accessors, and the record readers call them
 * through each field's read function. A union takes two calls: read_tag picks the variant and
 * keeps the whole node, then read_variant reads the fields and passes over the tag. The first
 * fault ends the reading and is returned, placed in the text where a position is known.
 */
#include "json/decode.hpp"

#include <algorithm>
#include <limits>

#include "json/writer.hpp"
#include "text/propagate.hpp"

namespace zarnu::json {

namespace {

using Arg = nlohmann::json::value_t;

// A text as error texts quote it: between double quotes, with quotes, backslashes and control characters
// escaped.
std::string debug_quoted(std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char ch : s) {
    // Where char is signed, a byte of 0x80 or more would be negative, pass the control character
    // test and index the hex digits below zero. As unsigned it goes out unchanged, which keeps
    // UTF-8 text whole.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u{";
          if (c >= 0x10) out += hex[c >> 4];
          out += hex[c & 0xF];
          out += '}';
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

std::string ticked(std::string_view s) {
  // Appended piece by piece: g++ 12 at -O3 warns falsely on a literal joined to a temporary.
  std::string out = "`";
  return out.append(s).append("`");
}

}  // namespace

// A set text pointer marks the text road; otherwise the argument pointer is the one in use. The
// accessors below choose in the same way.
Node::Type Node::type() const {
  if (text_) return text_->type;
  switch (arg_->type()) {
    case Arg::null:
    case Arg::discarded:
      return Type::null;
    case Arg::boolean:
      return Type::boolean;
    case Arg::number_unsigned:
      return Type::unsigned_int;
    case Arg::number_integer:
      // nlohmann can hold a non-negative number as signed, for example when it was built from an
      // int. Sorting by sign makes such a 5 read the same as a parsed 5.
      return arg_->get<std::int64_t>() < 0 ? Type::negative_int : Type::unsigned_int;
    case Arg::number_float:
      return Type::floating;
    case Arg::string:
      return Type::string;
    case Arg::array:
    case Arg::binary:
      return Type::array;
    case Arg::object:
      return Type::object;
  }
  return Type::null;
}

bool Node::flag() const {
  return text_ ? text_->flag : arg_->get<bool>();
}

std::uint64_t Node::unsigned_int() const {
  if (text_) return text_->unsigned_int;
  // The signed branch is meant for values type() has reported as unsigned, which are zero or more,
  // so the cast keeps their value.
  return arg_->is_number_unsigned() ? arg_->get<std::uint64_t>()
                                    : static_cast<std::uint64_t>(arg_->get<std::int64_t>());
}

std::int64_t Node::negative_int() const {
  return text_ ? text_->negative_int : arg_->get<std::int64_t>();
}

double Node::floating() const {
  return text_ ? text_->floating : arg_->get<double>();
}

// The reference points into the wrapped value and is good only as long as that value lives.
const std::string& Node::text() const {
  return text_ ? text_->text : arg_->get_ref<const std::string&>();
}

std::size_t Node::size() const {
  if (text_) return text_->items.size();
  // nlohmann gives a size of 1 for a number or a string, so anything but an array is answered with
  // 0 here. That includes binary data, although type() calls it an array.
  return arg_->is_array() ? arg_->size() : 0;
}

// The index is not checked here, so callers compare it with size() first. The source text is
// handed on so that errors in nested values can still be placed.
Node Node::operator[](std::size_t i) const {
  if (text_) return Node(text_->items[i], source_);
  return Node((*arg_)[i]);
}

// Entry names are views into the wrapped value, so the entries must not outlive it. On the
// argument road, anything but an object gives an empty list.
std::vector<Entry> Node::members() const {
  std::vector<Entry> out;
  if (text_) {
    out.reserve(text_->members.size());
    for (const auto& m : text_->members) out.push_back(Entry{m.name, Node(m.value, source_), m.name_end, source_});
  } else if (arg_->is_object()) {
    out.reserve(arg_->size());
    for (const auto& [name, value] : arg_->items()) out.push_back(Entry{name, Node(value), std::nullopt, {}});
  }
  return out;
}

std::string Node::describe() const {
  switch (type()) {
    case Type::null:
      return "null";
    case Type::boolean:
      return flag() ? "boolean `true`" : "boolean `false`";
    case Type::unsigned_int:
      return "integer `" + std::to_string(unsigned_int()) + "`";
    case Type::negative_int:
      return "integer `" + std::to_string(negative_int()) + "`";
    case Type::floating:
      return "floating point `" + floating_text(floating()) + "`";
    case Type::string:
      return "string " + debug_quoted(text());
    case Type::array:
      return "sequence";
    case Type::object:
      return "map";
  }
  return "null";
}

std::optional<Position> Node::end() const {
  if (!text_) return std::nullopt;
  // The position is worked out on request from the stored offset, so decoding that succeeds does
  // not pay for it.
  return position_at(source_, text_->end);
}

Error Entry::error(std::string text) const {
  if (!name_end) return Error{std::move(text), std::nullopt};
  return Error{std::move(text), position_at(source, *name_end)};
}

bool stands_before(const Error& a, const Error& b) {
  // Without both positions there is no order, and equal positions also give false; in read_text
  // either case lets the syntax error win.
  if (!a.at || !b.at) return false;
  return a.at->line < b.at->line || (a.at->line == b.at->line && a.at->column < b.at->column);
}

std::string invalid_type_text(const Node& found, std::string_view expected) {
  return "invalid type: " + found.describe() + ", expected " + std::string(expected);
}

std::string invalid_value_text(const Node& found, std::string_view expected) {
  return "invalid value: " + found.describe() + ", expected " + std::string(expected);
}

std::string invalid_length_text(std::size_t n, std::string_view expected) {
  return "invalid length " + std::to_string(n) + ", expected " + std::string(expected);
}

std::string missing_field_text(std::string_view name) {
  return "missing field " + ticked(name);
}

std::string duplicate_field_text(std::string_view name) {
  return "duplicate field " + ticked(name);
}

std::string unknown_variant_text(std::string_view found, std::span<const std::string_view> names) {
  std::string out = "unknown variant " + ticked(found) + ", expected ";
  // Must come before the lines below, which read names[0].
  if (names.empty()) return "unknown variant " + ticked(found) + ", there are no variants";
  if (names.size() == 1) return out + ticked(names[0]);
  if (names.size() == 2) return out + ticked(names[0]) + " or " + ticked(names[1]);
  out += "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += ticked(names[i]);
  }
  return out;
}

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view problem) {
  std::string out = "invalid args `";
  out.append(key).append("` for command `").append(command).append("`: ").append(problem);
  return out;
}

std::string missing_key_text(std::string_view key, std::string_view command) {
  std::string out = "command ";
  out.append(command).append(" missing required key ").append(key);
  return out;
}

std::string in_sequence_text(std::size_t n) {
  return n == 1 ? "1 element in sequence" : std::to_string(n) + " elements in sequence";
}

// The range check for both integer widths. With a maximum of 4294967295, the number 4294967296 and
// the number -1 are invalid values, while 1.5 is an invalid type.
Result<std::uint64_t> read_unsigned(const Node& n, std::uint64_t max, std::string_view expected) {
  switch (n.type()) {
    case Node::Type::unsigned_int:
      if (n.unsigned_int() > max) return std::unexpected(invalid_value(n, expected));
      return n.unsigned_int();
    case Node::Type::negative_int:
      return std::unexpected(invalid_value(n, expected));
    default:
      return std::unexpected(invalid_type(n, expected));
  }
}

// Here and in the other scalar decoders the target is written only after the checks pass, so a
// failure leaves it as it was.
Status decode(const Node& n, std::string& out) {
  if (!n.is_string()) return std::unexpected(invalid_type(n, "a string"));
  out = n.text();
  return {};
}

Status decode(const Node& n, bool& out) {
  if (n.type() != Node::Type::boolean) return std::unexpected(invalid_type(n, "a boolean"));
  out = n.flag();
  return {};
}

Status decode(const Node& n, std::uint64_t& out) {
  // No stored value can exceed this maximum, so only negative numbers and other types fail.
  auto v = read_unsigned(n, std::numeric_limits<std::uint64_t>::max(), "u64");
  ZARNU_PROPAGATE(v);
  out = *v;
  return {};
}

Status decode(const Node& n, std::uint32_t& out) {
  auto v = read_unsigned(n, std::numeric_limits<std::uint32_t>::max(), "u32");
  ZARNU_PROPAGATE(v);
  // The maximum passed above guarantees that the value fits, so the cast drops nothing.
  out = static_cast<std::uint32_t>(*v);
  return {};
}

Status decode(const Node& n, double& out) {
  switch (n.type()) {
    case Node::Type::negative_int:
      out = static_cast<double>(n.negative_int());
      return {};
    case Node::Type::unsigned_int:
      // A double holds every integer only up to 2^53, so a larger one may be rounded.
      out = static_cast<double>(n.unsigned_int());
      return {};
    case Node::Type::floating:
      out = n.floating();
      return {};
    default:
      return std::unexpected(invalid_type(n, "f64"));
  }
}

// Values go straight into the fields' targets, so after a failure the targets read earlier keep
// their new values.
Status read_fields(const Node& object, std::span<const Field> fields) {
  std::vector<bool> seen(fields.size(), false);
  for (const auto& entry : object.members()) {
    auto it = std::find_if(fields.begin(), fields.end(), [&](const Field& f) { return f.name == entry.name; });
    if (it == fields.end()) continue;
    auto i = static_cast<std::size_t>(it - fields.begin());
    if (seen[i]) return std::unexpected(entry.error(duplicate_field_text(entry.name)));
    // Marked by presence, not by content: a member holding null counts as given, and a second one
    // is a duplicate.
    seen[i] = true;
    if (auto ok = it->read(entry.value); !ok) return ok;
  }
  // Absent fields are looked for only after the whole object is read, so a wrong value in a
  // present member is reported before a missing one.
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (!seen[i] && fields[i].required) return std::unexpected(object.error(missing_field_text(fields[i].name)));
  return {};
}

Status read_elements(const Node& array, std::size_t first, std::span<const Field> fields, std::string_view what,
                     Surplus surplus) {
  // The comparison guards the unsigned subtraction, which would wrap for an array shorter than
  // `first`. For a tagged array of three elements with `first` at 1, two are given.
  std::size_t given = array.size() > first ? array.size() - first : 0;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i < given) {
      if (auto ok = fields[i].read(array[first + i]); !ok) return ok;
      continue;
    }
    // Goes on instead of returning, because a later field that may not trail must still be
    // reported.
    if (fields[i].may_trail) continue;
    std::string expected =
        std::string(what) + " with " + std::to_string(fields.size()) + (fields.size() == 1 ? " element" : " elements");
    // The length leaves out the elements before `first`: an array holding only its tag, for a
    // variant with one required field, gives "invalid length 0" and "with 1 element".
    return std::unexpected(array.error(invalid_length_text(i, expected)));
  }
  // Surplus is checked after the fields are read, so a wrong element is reported first. A tag and
  // three elements for two fields give "invalid length 3, expected 2 elements in sequence".
  if (given > fields.size()) {
    std::string expected =
        surplus == Surplus::in_sequence ? in_sequence_text(fields.size()) : "fewer elements in array";
    return std::unexpected(array.error(invalid_length_text(given, expected)));
  }
  return {};
}

Status read_record(const Node& node, std::string_view what, std::span<const Field> fields, Surplus surplus) {
  if (node.is_object()) return read_fields(node, fields);
  // A plain record has no tag, so its fields start at element 0.
  if (node.is_array()) return read_elements(node, 0, fields, what, surplus);
  return std::unexpected(invalid_type(node, what));
}

namespace {

// The result is the tag's place in the names list, so reordering that list changes which variant
// an index stands for. The comparison is exact, letter case included.
Result<std::size_t> tag_index(const Node& tag, const Variants& variants) {
  if (!tag.is_string()) return std::unexpected(invalid_type(tag, "variant identifier"));
  auto it = std::find(variants.names.begin(), variants.names.end(), tag.text());
  if (it == variants.names.end()) return std::unexpected(tag.error(unknown_variant_text(tag.text(), variants.names)));
  return static_cast<std::size_t>(it - variants.names.begin());
}

}  // namespace

Result<Tagged> read_tag(const Node& node, const Variants& variants) {
  if (node.is_array()) {
    // Must come before node[0] is read below.
    if (node.size() == 0) return std::unexpected(node.error(missing_field_text(variants.tag)));
    auto index = tag_index(node[0], variants);
    ZARNU_PROPAGATE(index);
    return Tagged{*index, node};
  }
  if (!node.is_object()) return std::unexpected(invalid_type(node, variants.what));
  std::optional<std::size_t> index;
  // The scan goes on after the tag is found, since the tag may stand anywhere among the members
  // and a second one has to be caught. Each tag is checked as it is met, so an unknown first tag
  // is reported before a repeat.
  for (const auto& entry : node.members()) {
    if (entry.name != variants.tag) continue;
    if (index) return std::unexpected(entry.error(duplicate_field_text(variants.tag)));
    auto found = tag_index(entry.value, variants);
    ZARNU_PROPAGATE(found);
    index = *found;
  }
  if (!index) return std::unexpected(node.error(missing_field_text(variants.tag)));
  // The body is the whole node with the tag still in it; read_variant passes over it.
  return Tagged{*index, node};
}

Status read_variant(const Tagged& tagged, std::span<const Field> fields, std::string_view what) {
  // Starts at 1 because element 0 is the tag. In the object form the tag is skipped as a member
  // that no field names, so a field must not share the tag's name.
  if (tagged.body.is_array()) return read_elements(tagged.body, 1, fields, what, Surplus::in_sequence);
  return read_fields(tagged.body, fields);
}

}  // namespace zarnu::json

/*
 * Finds the parts of a workbook package by following its relationship files, and turns stored
 * errors and numbers into cell values. main_part gives the name of the workbook part, which
 * workbook_parts takes to look up the sheets, shared strings and styles. Both load relations
 * through read_relations and turn targets into part names with resolve. No state is kept between
 * calls, and a failed read or parse comes back as error text.
 */
#include "xlsx/package.hpp"

#include <cmath>
#include <vector>

#include "text/propagate.hpp"
#include "xlsx/xml.hpp"

namespace zarnu::xlsx {
namespace {

struct RelsHandler : XmlHandler {
  std::map<std::string, Relation> by_id;
  void start(std::string_view name, const XML_Char** attributes) override {
    if (name != "Relationship") return;
    const char* id = attribute(attributes, "Id");
    const char* target = attribute(attributes, "Target");
    const char* type = attribute(attributes, "Type");
    // An entry without Id or Target is dropped, one without Type gets an empty type that matches
    // no ending, and a repeated Id keeps the last entry.
    if (id && target) by_id[id] = {target, type ? type : ""};
  }
  void end(std::string_view) override {}
};

}  // namespace

// A leading slash makes the target count from the package root. Otherwise the two strings are
// simply joined, so base_folder must be empty or end in a slash, as folder_of returns it. From
// "xl/worksheets/", "../styles.xml" gives "xl/styles.xml"; a ".." above the root is ignored.
std::string resolve(std::string_view base_folder, std::string_view target) {
  std::string joined = !target.empty() && target[0] == '/' ? std::string(target.substr(1))
                                                           : std::string(base_folder) + std::string(target);
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= joined.size()) {
    std::size_t slash = joined.find('/', at);
    if (slash == std::string::npos) slash = joined.size();
    std::string piece = joined.substr(at, slash - at);
    if (piece == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!piece.empty() && piece != ".") {
      parts.push_back(piece);
    }
    at = slash + 1;
  }
  std::string out;
  for (const auto& piece : parts) out += (out.empty() ? "" : "/") + piece;
  return out;
}

std::string folder_of(std::string_view part) {
  const std::size_t slash = part.rfind('/');
  return slash == std::string_view::npos ? "" : std::string(part.substr(0, slash + 1));
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels". Without a slash, npos + 1 wraps to 0 and
// the whole name is kept.
std::string rels_of(std::string_view part) {
  return folder_of(part) + "_rels/" + std::string(part.substr(part.rfind('/') + 1)) + ".rels";
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::expected<std::map<std::string, Relation>, std::string> read_relations(Archive& archive, const std::string& part) {
  auto text = archive.read_all(part);
  ZARNU_PROPAGATE(text);
  RelsHandler handler;
  ZARNU_PROPAGATE(parse_xml(*text, handler));
  return std::move(handler.by_id);
}

std::expected<std::string, std::string> main_part(Archive& archive, const std::string& fallback) {
  std::string workbook = fallback;
  if (archive.has("_rels/.rels")) {
    auto rels = read_relations(archive, "_rels/.rels");
    ZARNU_PROPAGATE(rels);
    // Types are compared by their ending because transitional and strict files use different URI
    // prefixes. The loop goes on after a match, so among several the last id in string order wins.
    for (const auto& [id, relation] : *rels)
      if (ends_with(relation.type, "/officeDocument")) workbook = resolve("", relation.target);
  }
  return workbook;
}

std::optional<ErrorName> error_of(std::string_view text) {
  static const std::pair<std::string_view, ErrorName> names[] = {
      {"#DIV/0!", ErrorName::Div0},  {"#N/A", ErrorName::NA},
      {"#NAME?", ErrorName::Name},   {"#NULL!", ErrorName::Null},
      {"#NUM!", ErrorName::Num},     {"#REF!", ErrorName::Ref},
      {"#VALUE!", ErrorName::Value}, {"#GETTING_DATA", ErrorName::GettingData}};
  for (const auto& [name, value] : names)
    if (text == name) return value;
  return std::nullopt;
}

ErrorName error_of_code(std::uint32_t code) {
  switch (code) {
    case 0x00:
      return ErrorName::Null;
    case 0x07:
      return ErrorName::Div0;
    case 0x17:
      return ErrorName::Ref;
    case 0x1D:
      return ErrorName::Name;
    case 0x24:
      return ErrorName::Num;
    case 0x2A:
      return ErrorName::NA;
    case 0x2B:
      return ErrorName::GettingData;
    default:
      return ErrorName::Value;
  }
}

Cell number_cell(double value) {
  // The magnitude is checked before the cast because converting a double outside the int64 range
  // is undefined. 3.0 becomes whole 3, while 3.5 and 1e15 stay doubles.
  if (std::isfinite(value) && std::fabs(value) < 1e15 && value == std::trunc(value))
    return static_cast<std::int64_t>(value);
  return value;
}

std::expected<WorkbookParts, std::string> workbook_parts(
    Archive& archive, const std::string& workbook, const std::vector<std::pair<std::string, std::string>>& sheets) {
  std::map<std::string, Relation> rels;
  // A workbook without a relationship part is no error; its sheets then all get empty part names.
  if (archive.has(rels_of(workbook))) {
    auto read = read_relations(archive, rels_of(workbook));
    ZARNU_PROPAGATE(read);
    rels = std::move(*read);
  }
  WorkbookParts out;
  const std::string base = folder_of(workbook);
  for (const auto& [id, relation] : rels) {
    if (ends_with(relation.type, "/sharedStrings")) out.shared = resolve(base, relation.target);
    if (ends_with(relation.type, "/styles")) out.styles = resolve(base, relation.target);
  }
  for (const auto& [name, id] : sheets) {
    out.names.push_back(name);
    auto found = rels.find(id);
    // A missing id still adds an entry, so sheets and names stay parallel by index.
    out.sheets.push_back(found == rels.end() ? "" : resolve(base, found->second.target));
  }
  return out;
}

}  // namespace zarnu::xlsx

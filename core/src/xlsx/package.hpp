#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xlsx/archive.hpp"
#include "xlsx/cell.hpp"

// What the XLSX and XLSB readers share: the package's relationship parts, the error names of
// their cells, and one rule for when a stored number is whole.
namespace zarnu::xlsx {

struct Relation {
  std::string target;
  std::string type;
};

// A part's name from a relation's target, relative to the folder of the part that names it.
std::string resolve(std::string_view base_folder, std::string_view target);
std::string folder_of(std::string_view part);
// The relationship part that belongs to a part.
std::string rels_of(std::string_view part);
bool ends_with(std::string_view text, std::string_view tail);

// The relations of a relationship part, by id.
std::expected<std::map<std::string, Relation>, std::string> read_relations(Archive& archive, const std::string& part);

// What a workbook part's relations name: each sheet's part by the sheets' relation ids (empty where the relation
// is missing), and the shared-strings and styles parts (empty where there are none).
struct WorkbookParts {
  std::vector<std::string> names, sheets;
  std::string shared, styles;
};
std::expected<WorkbookParts, std::string> workbook_parts(
    Archive& archive, const std::string& workbook, const std::vector<std::pair<std::string, std::string>>& sheets);

// The workbook part the package's root relations name, or fallback when it names none.
std::expected<std::string, std::string> main_part(Archive& archive, const std::string& fallback);

// An error as a cell shows it ("#DIV/0!"), or nothing for any other text.
std::optional<ErrorName> error_of(std::string_view text);

// An error as the binary formats store it, by its code; an unknown code is #VALUE!.
ErrorName error_of_code(std::uint32_t code);

// A number a binary reader holds as a double: whole when it has no fraction and its magnitude is
// below 10^15, as a writer of text would have written it without a point.
Cell number_cell(double value);

}  // namespace zarnu::xlsx

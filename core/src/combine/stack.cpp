#include <algorithm>
#include <map>
#include <optional>

#include "combine/append.hpp"
#include "combine/names.hpp"
#include "engine/reader_path.hpp"
#include "engine/source_kind.hpp"
#include "text/propagate.hpp"

namespace zarnu::combine {

using engine::Connection;
using engine::quote_ident;
using engine::glob_free;
using engine::path_text;
using engine::is_parquet;

namespace {

// A file as the readers see it: the literal of a path they open as exactly that file, and the file's own name
// when that path is a link standing in for it.
struct Input {
  std::string literal;
  std::optional<std::string> own_name;
};

std::expected<Input, Failure> input_of(const Env& env, const std::filesystem::path& path) {
  auto readable = glob_free(env, path);
  if (!readable) return std::unexpected(other_failure(readable.error()));
  Input input{"'" + path_text(*readable) + "'", std::nullopt};
  if (*readable != path) input.own_name = "'" + path_text(path.filename()) + "'";
  return input;
}

std::string literals(const std::vector<Input>& inputs) {
  std::vector<std::string> out;
  for (const auto& input : inputs) out.push_back(input.literal);
  return comma_list(out);
}

// "parse_filename(filename) AS source_file, " with the own names of linked files put back.
std::string source_item(const std::vector<Input>& inputs) {
  std::string cases;
  for (const auto& input : inputs)
    if (input.own_name) cases += " WHEN " + input.literal + " THEN " + *input.own_name;
  if (cases.empty()) return "parse_filename(filename) AS source_file, ";
  return "CASE filename" + cases + " ELSE parse_filename(filename) END AS source_file, ";
}

std::string folded(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Parquet files that one reader call can read together: no column name (letters without case) with two types.
struct ParquetGroup {
  std::vector<Input> inputs;
  std::vector<std::string> columns;            // first spelling, in order of first sight
  std::map<std::string, std::string> types;    // folded name -> type
};

}  // namespace

std::expected<std::string, Failure> stack_sql(Connection& con, std::span<const std::filesystem::path> paths,
                                              bool with_source) {
  std::vector<Input> texts;
  std::vector<ParquetGroup> groups;
  for (const auto& path : paths) {
    auto input = input_of(con.env(), path);
    if (!input) return std::unexpected(input.error());
    if (!is_parquet(path)) {
      texts.push_back(std::move(*input));
      continue;
    }
    auto described = con.fetch("DESCRIBE SELECT * FROM read_parquet(" + input->literal + ")");
    ZARNU_PROPAGATE(described);
    std::vector<std::pair<std::string, std::string>> schema;
    for (const auto& row : described->cells)
      if (row.size() >= 2 && row[0] && row[1]) schema.emplace_back(*row[0], *row[1]);
    auto fits = [&](const ParquetGroup& group) {
      for (const auto& [name, type] : schema) {
        auto found = group.types.find(folded(name));
        if (found != group.types.end() && found->second != type) return false;
      }
      return true;
    };
    auto group = std::find_if(groups.begin(), groups.end(), fits);
    if (group == groups.end()) group = groups.insert(groups.end(), ParquetGroup{});
    for (const auto& [name, type] : schema)
      if (group->types.emplace(folded(name), type).second) group->columns.push_back(name);
    group->inputs.push_back(std::move(*input));
  }

  std::vector<std::string> parts;
  if (!texts.empty()) {
    const std::string prefix = (with_source ? source_item(texts) : std::string()) + "* EXCLUDE (filename) ";
    parts.push_back("SELECT " + prefix + "FROM read_csv([" + literals(texts) +
                    "], header=true, all_varchar=true, ignore_errors=true, sample_size=1024, union_by_name=true, "
                    "filename=true)");
  }
  for (const auto& group : groups) {
    // Read as text, as the delimited files are, so that groups of other types stack under one name.
    std::vector<std::string> items;
    for (const auto& name : group.columns)
      items.push_back("CAST(" + quote_ident(name) + " AS VARCHAR) AS " + quote_ident(name));
    const std::string columns = items.empty() ? "* EXCLUDE (filename)" : comma_list(items);
    const std::string prefix = (with_source ? source_item(group.inputs) : std::string()) + columns + " ";
    parts.push_back("SELECT " + prefix + "FROM read_parquet([" + literals(group.inputs) +
                    "], union_by_name=true, filename=true)");
  }
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += " UNION ALL BY NAME ";
    out += part;
  }
  return out;
}

}  // namespace zarnu::combine

/*
 * Prepares a batch run without running it. A folder is walked for data files, each file's headers
 * are compared with the recipe's inputs to plan column renames, and the outputs are checked for
 * shared names. Planning works on strings alone; only apply_map reaches the engine. It passes on
 * the renames without looking at the plan's problems, so the caller has to refuse a plan with
 * problems first.
 */
#include "batch/mapping.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <system_error>

#include "engine/formula.hpp"
#include "text/utf8.hpp"

namespace zarnu::batch {

namespace {

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool takes_part(const std::string& name) {
  std::string lower = name;
  // Only ASCII letters are folded, so the result does not depend on the locale.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower.empty() || lower.front() == '.') return false;
  for (std::string_view tail : {".csv", ".tsv", ".txt", ".csv.gz", ".csv.zst", ".parquet"})
    if (ends_with(lower, tail)) return true;
  return false;
}

bool has(std::span<const std::string> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::vector<std::filesystem::path> files_in(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return out;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code kind;
    // The separate error code lets one unreadable entry be skipped while the walk goes on; a
    // failed increment ends it and keeps the files found so far.
    if (!it->is_regular_file(kind) || kind) continue;
    if (takes_part(name_of(it->path()))) out.push_back(it->path());
  }
  // Directory order is unspecified. Sorting makes runs repeatable, including which file wins in
  // clashes.
  std::stable_sort(out.begin(), out.end());
  return out;
}

MapPlan map_plan(std::span<const std::string> headers, const state::Recipe& recipe) {
  MapPlan plan;
  std::set<std::string> seen, repeated;
  // The second set keeps a header that occurs three times from being reported twice.
  for (const std::string& header : headers)
    if (!seen.insert(header).second && repeated.insert(header).second)
      plan.problems.push_back("The file has more than one column called " + header + ".");

  std::set<std::string> targets;
  for (const auto& [from, to] : recipe.inputs) {
    // A target counts as taken even when its source column is not in this file.
    if (!targets.insert(to).second) {
      plan.problems.push_back("Two columns are both mapped to " + to + ".");
      continue;
    }
    if (!has(headers, from) || from == to) continue;
    // Tested against the original headers, so swapping a and b is a problem too. It also means no
    // rename can pick up the result of an earlier one.
    if (has(headers, to)) {
      plan.problems.push_back("Renaming " + from + " to " + to + " would collide with a column already called " + to +
                              ".");
      continue;
    }
    plan.renames.emplace_back(from, to);
  }

  std::vector<std::string> mapped(headers.begin(), headers.end());
  for (const auto& [from, to] : plan.renames) {
    auto it = std::find(mapped.begin(), mapped.end(), from);
    if (it != mapped.end()) *it = to;
  }
  const std::vector<std::string> fields = recipe.fields();
  for (const std::string& field : fields)
    if (!has(mapped, field)) plan.missing.push_back(field);
  for (const std::string& header : mapped)
    if (!has(fields, header)) plan.extra.push_back(header);
  return plan;
}

std::expected<void, std::string> apply_map(engine::Connection& con, const MapPlan& plan) {
  return engine::rename_columns(con, plan.renames);
}

std::string name_of(const std::filesystem::path& path) {
  return text::lossy_utf8(path.filename().string());
}

std::string out_name(const std::filesystem::path& source, std::string_view ext) {
  return text::lossy_utf8(source.stem().string()) + "." + std::string(ext);
}

std::vector<std::optional<std::string>> clashes(std::span<const std::filesystem::path> files, std::string_view ext) {
  std::vector<std::optional<std::string>> out;
  std::map<std::string, std::string> taken;  // output name -> the file that writes it
  for (const auto& file : files) {
    const std::string name = out_name(file, ext);
    // emplace keeps the existing entry, so with a.csv, a.tsv and a.txt both later files name
    // a.csv.
    auto [it, fresh] = taken.emplace(name, name_of(file));
    if (fresh)
      out.emplace_back();
    else
      out.emplace_back(it->second + " already writes " + name + ", so this file was not run.");
  }
  return out;
}

}  // namespace zarnu::batch

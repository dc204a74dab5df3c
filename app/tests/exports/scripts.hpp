#pragma once

// Runner scripts of exports: a file opened through the scripted open dialog, destinations granted through the
// save dialog's answers, and what was written read back by DuckDB on a database of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "cli_fixture.hpp"
#include "engine/database.hpp"
#include "support/env.hpp"

namespace zarnu::exports::scripts {

using nlohmann::json;
using Table = std::vector<std::vector<std::string>>;

// Script lines with the dialog answers they need, in order; `at` gives each line's reply index.
struct Script {
  std::vector<std::string> lines;
  json answers = json::array();
  std::size_t add(std::string line) {
    lines.push_back(std::move(line));
    return lines.size() - 1;
  }
  void open(const std::filesystem::path& file) {
    answers.push_back(file.string());
    add(testing::cmd("pick_open", {{"options", json::object()}}));
    add(testing::cmd("open_file", {{"path", file.string()}}));
    add(testing::WAIT);
  }
  // Grants the destination through the save dialog, then runs the command.
  std::size_t save(const std::filesystem::path& dest, const std::string& command) {
    answers.push_back(dest.string());
    add(testing::cmd("pick_save", {{"options", json::object()}}));
    return add(command);
  }
};

inline std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_all(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// What a DuckDB query of its own gives, every cell as text and NULL as "", the header first.
inline Table duckdb_table(const std::string& sql) {
  auto con = engine::memory_db(support::test_env());
  EXPECT_TRUE(con) << con.error();
  if (!con) return {};
  auto rows = con->query(sql);
  EXPECT_TRUE(rows) << rows.error() << "\n" << sql;
  if (!rows) return {};
  Table out{rows->names};
  for (const auto& row : rows->cells) {
    std::vector<std::string> cells;
    for (const auto& cell : row) cells.push_back(cell.value_or(""));
    out.push_back(std::move(cells));
  }
  return out;
}

inline std::string sql_text(const std::filesystem::path& path) {
  std::string out = "'";
  for (char c : path.string()) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// A delimited text file as DuckDB reads it: header line, quoting by double quotes, every value as text.
inline Table text_file(const std::filesystem::path& path, char delimiter) {
  return duckdb_table("SELECT * FROM read_csv(" + sql_text(path) + ", header = true, all_varchar = true, delim = '" +
                      std::string(delimiter == '\t' ? "\t" : std::string(1, delimiter)) + "', quote = '\"')");
}

// The words of status's export field.
inline std::string export_words(const json& status_reply) {
  return status_reply.contains("ok") ? status_reply["ok"].value("export", std::string("?")) : status_reply.dump();
}

inline std::string err_of(const json& reply) {
  return reply.value("err", std::string("(no error: ") + reply.dump() + ")");
}

// The files of a folder, by name.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace zarnu::exports::scripts

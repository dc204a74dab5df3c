#pragma once

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/env.hpp"

// Workbooks written by the tests themselves: a ZIP of named parts, and the parts of a minimal
// XLSX around one or more sheets' XML.
namespace zarnu::xlsx::test {

using support::scratch;
using support::test_env;

// A path under scratch() for a workbook the test writes.
std::filesystem::path source(const std::string& name);

using Parts = std::vector<std::pair<std::string, std::string>>;

// Writes the parts as a deflated ZIP archive.
void write_zip(const std::filesystem::path& path, const Parts& parts);

// Writes count empty stored entries named 0, 1, ... straight as ZIP records; libzip takes minutes
// over a hundred thousand entries.
void write_empty_entries(const std::filesystem::path& path, std::size_t count);

// The parts of a workbook whose sheets are named and given as the XML inside <sheetData>;
// shared strings and styles are added when given.
struct Book {
  std::vector<std::pair<std::string, std::string>> sheets;  // name, sheetData content
  std::string shared_strings;                               // <sst> content, or empty
  std::string styles;                                       // <styleSheet> content, or empty
  bool date1904 = false;
  Parts parts() const;
};

void write_book(const std::filesystem::path& path, const Book& book);

// Rewrites the declared uncompressed size of the named entry in the archive's headers.
void declare_size(const std::filesystem::path& path, const std::string& entry, std::uint32_t size);
// Rewrites the recorded CRC-32 of the named entry in the archive's headers.
void declare_crc(const std::filesystem::path& path, const std::string& entry, std::uint32_t crc);

// The staged Parquet file read back through the engine, every cell as text.
std::vector<std::vector<std::string>> parquet_rows(const std::filesystem::path& file);
// Its column types in order.
std::vector<std::string> parquet_types(const std::filesystem::path& file);

}  // namespace zarnu::xlsx::test

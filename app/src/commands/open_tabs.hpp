#pragma once

// Opening files into tabs from other roads than the open command (a workbook's sheet, a file from the system, a
// new file, the sample), closing a tab's working copy, and the guard before writing over a file the user chose.
// Each opening stages or writes its file with no lock held, lets the opener take and release the tabs mutex, and
// then finds the opened tab again by its number: when that tab was closed meanwhile it names nothing.
//
// The grants are checked by the router before these run (the access module sits above this one).

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/bodies.hpp"

namespace zarnu::commands {

// Opens a file as a new current tab and answers its number: `start_open`, unless a test hands in its own.
using Opener = std::function<Result<std::uint64_t>(const std::string& path, AppState& st)>;

// A file from the system or the command line: a workbook opens its first sheet ("that workbook has no sheets"
// when it has none), any other file opens as it is.
Done open_any(const std::string& path, AppState& st, const Opener& open = start_open);

// Stages one sheet of a workbook as a private Parquet file (cancelled as "read"), opens that as a tab named
// "<file> (<sheet>)" that remembers the workbook it came from, and answers the number of rows staged.
Result<std::uint64_t> open_workbook_sheet(const std::string& path, const std::string& sheet, AppState& st,
                                          const Opener& open = start_open);

// Nothing when no open tab reads the file at path, either as its source or as the workbook a sheet came from;
// else the sentence refusing to write over it. The caller holds the tabs mutex, and has checked the write grant.
Done not_an_open_source(const std::filesystem::path& path, const OpenTabs& workspace);

// Closes the tab's connection and deletes its working copy, and its source when that is a file of the program's
// own (a staged sheet, a private new file). A user's file is never deleted. The caller holds the tabs mutex.
void drop_copy(const Env& env, Tab& tab);

Result<std::string> open_sample(AppState& st, const Opener& open);

// Pushes a database written by a command (its table "data" holding `columns` and `rows` rows) as a new current
// tab named `name`, loaded already; closing the tab removes the database. The caller holds the tabs mutex.
void push_written_tab(AppState& st, std::string name, std::vector<std::string> columns,
                      std::optional<engine::Connection> con, const std::filesystem::path& db, std::uint64_t rows);

namespace new_file_inner {

// Numbers the private new files of the run, from 1.
inline std::atomic<std::uint64_t> NEXT_NEW{1};

// Where a new file goes: none for a private working file (no path, or only white space), else the trimmed path,
// made absolute against the current folder (the session folder when the current folder cannot be read).
std::optional<std::filesystem::path> chosen_path(const Env& env, const std::optional<std::string>& path);

// The bytes of a new file at a chosen path: the header line and one row of empty fields, each ended by a line
// feed. A name holding a comma, a double quote, CR or LF is quoted, so that it stays one column.
std::string csv_text(const std::vector<std::string>& headers);

}  // namespace new_file_inner

// `new_file` with its opener, and `written` called with a chosen path once the file there is complete (the
// router grants it for reading).
Result<std::string> new_file(const std::optional<std::string>& path,
                             const std::optional<std::vector<std::string>>& headers, AppState& st, const Opener& open,
                             const std::function<void(const std::filesystem::path&)>& written);

}  // namespace zarnu::commands

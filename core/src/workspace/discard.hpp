#pragma once

// Removing a tab's working copy: the database with the files the engine keeps beside it. Only files the program
// registered as its own are touched, so a path that is not a working file removes nothing.

#include <filesystem>

#include "files/env.hpp"

namespace zarnu::workspace {

// Removes the database file, its write-ahead log ("<path>.wal"), its row store ("<stem>.rows.parquet") and its
// spill folder ("<stem>.scratch"). What is not an owned working file, or cannot be removed, is skipped silently.
void discard(const Env& env, const std::filesystem::path& database);

}  // namespace zarnu::workspace

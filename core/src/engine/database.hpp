#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/connection.hpp"

namespace zarnu::engine {

// Opens a tab's working database at path: plain without a data folder in the environment,
// attached as zarnu_private (encrypted when the environment says so) with one. The database
// keeps the environment (Connection::env).
std::expected<Connection, std::string> open_db(const Env& env, const std::filesystem::path& path);

// A fresh in-memory database with the same offline and key settings, spilling into a folder
// of the environment's session folder (see memory_spill_dir); with no working folder in the
// environment it never spills.
std::expected<Connection, std::string> memory_db(const Env& env);

// A spill folder, not yet made, for one in-memory database: inside a registered folder of the
// session folder, or "private working storage is unavailable".
std::expected<std::filesystem::path, std::string> memory_spill_dir(const Env& env);

// Registers the row-store key on a protected database.
std::expected<void, std::string> register_parquet_key(Connection& con);

// The file behind the connection's databases, or nothing for an in-memory one.
std::optional<std::filesystem::path> database_file(Connection& con);

// The database file's name up to its first dot, which the files kept with it share so that
// the sweep keeps them together; empty for an in-memory database.
std::string database_stem(Connection& con);

// Where the connection's row store lies.
std::filesystem::path store_path(Connection& con);

// Points the view `data` at a Parquet file, numbering its rows in __rid.
std::expected<void, Failure> attach_store(Connection& con, const std::filesystem::path& parquet);

// The engine's thread count for a number of processors (nothing when unknown).
unsigned threads_for(std::optional<unsigned> processors);

// The thread count for this process.
unsigned standard_threads();
// Every processor this process may run on (the standard count when unknown).
unsigned every_core();

// The spill-folder cap for the free bytes of its volume, or nothing for no cap.
std::optional<std::string> spill_cap(std::optional<std::uint64_t> free_bytes);

}  // namespace zarnu::engine

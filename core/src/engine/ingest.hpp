#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/connection.hpp"
#include "engine/source.hpp"
#include "files/env.hpp"

namespace zarnu::engine {

// Makes the source's rows available as the view `data` (copying text and JSON into the
// row store) with its rejected lines in __rejects; returns the number of rows. A load stopped
// through the connection's interrupt fails with the cancelled kind.
std::expected<std::uint64_t, Failure> ingest(Connection& con, const Source& source);
// The same for a path not yet resolved.
std::expected<std::uint64_t, Failure> ingest(Connection& con, const std::filesystem::path& source);

// The same for work that never pages a grid: a text or JSON source is read straight into the table __rows of the
// current database, `data` reading it with __rid its row number in the file; no row store is written and no
// rejected line is kept (a line the reader cannot take is dropped, as ingest drops it). A Parquet source is read
// where it lies, as by ingest.
std::expected<std::uint64_t, Failure> ingest_table(Connection& con, const Source& source);

// The statement that writes a query's rows to a row store at `store`, in row groups fit for this many
// columns and sealed when working copies are.
std::string store_copy(const Env& env, std::string_view select, const std::filesystem::path& store,
                       std::uint64_t columns);

// The outcome of an ingest as a row count or one sentence for the user ("cancelled" for a
// cancelled load, which keeps its kind).
std::expected<std::uint64_t, Failure> plain_ingest(const std::filesystem::path& source,
                                                   const std::expected<std::uint64_t, Failure>& result);

// Whether a failed copy may be the reader refusing to keep rejected lines: the engine refused the statement as
// it was bound (by its error type, never its words), and it was not cancelled.
bool rejects_unsupported(const Failure& failure);

// Rows per row group for a number of columns.
std::uint64_t row_group_size(std::uint64_t columns);

// The most threads a copy of this many columns may use within the budget.
unsigned thread_cap(std::uint64_t columns, std::uint64_t budget_mb, unsigned standard);

// The memory limit in megabytes that the copy runs under. Keeping rows in file order, the
// engine buffers as much as its limit lets it, so the copy is held to twice the source's size,
// but never below 2 GiB, below what its threads are allowed, or above the tab's limit.
std::uint64_t copy_memory_mb(std::uint64_t limit_mb, std::uint64_t source_bytes, std::uint64_t columns,
                             unsigned threads);

}  // namespace zarnu::engine

#pragma once

#include <expected>

#include "engine/connection.hpp"
#include "files/failure.hpp"

namespace zarnu::engine {

// The table of the working database that holds the rows once they were copied out of the row store.
inline constexpr const char* ROWS_TABLE = "__rows";

// Copies the rows `data` reads from the row store into ROWS_TABLE, in row-id order, and points `data` at it, in
// one transaction: a page of rows by row id then reads a few blocks instead of decoding whole row groups of the
// store. False, with nothing changed, when `data` reads no row store of this database (already copied, wrapped by
// a later change, or the user's own Parquet file) or the disk has not room for twice the store; a failed or
// interrupted copy leaves `data` as it was.
std::expected<bool, Failure> keep_rows_table(Connection& con);

}  // namespace zarnu::engine

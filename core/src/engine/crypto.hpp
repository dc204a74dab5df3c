#pragma once

#include <duckdb.h>

namespace zarnu::engine {

// Gives a database instance an OpenSSL-backed AES provider so that encrypted
// databases, spill files and Parquet files are written with real randomness.
// Must run before any encrypted attach or encrypted Parquet write.
void install_crypto(duckdb_database db);

}  // namespace zarnu::engine

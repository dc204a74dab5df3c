# The engine is built once per machine by scripts/duckdb.sh and cached outside the checkout.
execute_process(
  COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/duckdb.sh
  OUTPUT_VARIABLE ZARNU_DUCKDB_DIR
  OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE duckdb_result)
if(NOT duckdb_result EQUAL 0 OR NOT EXISTS "${ZARNU_DUCKDB_DIR}/lib/libduckdb_static.a")
  message(FATAL_ERROR "Could not build the database engine (scripts/duckdb.sh)")
endif()
message(STATUS "Database engine: ${ZARNU_DUCKDB_DIR}")

add_library(duckdb_static STATIC IMPORTED GLOBAL)
set_target_properties(duckdb_static PROPERTIES
  IMPORTED_LOCATION "${ZARNU_DUCKDB_DIR}/lib/libduckdb_static.a"
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${ZARNU_DUCKDB_DIR}/include"
  INTERFACE_INCLUDE_DIRECTORIES "${ZARNU_DUCKDB_DIR}/include"
  INTERFACE_LINK_LIBRARIES "Threads::Threads;dl")

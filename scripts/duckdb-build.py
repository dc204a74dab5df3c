#!/usr/bin/env python3
"""Writes a CMakeLists.txt that builds the engine's amalgamated sources from the npm
package as one static library, with the extensions we link in and no run-time
extension loading. Usage: duckdb-build.py PACKAGE_DIR OUT_CMAKELISTS"""
import json
import sys

pkg, out = sys.argv[1], sys.argv[2]
gyp = json.load(open(f"{pkg}/binding.gyp"))["targets"][0]
sources = [s for s in gyp["sources"] if s.startswith("src/duckdb/")]
includes = [i for i in gyp["include_dirs"] if not i.startswith("<!")]
defines = [d for d in gyp["defines"]
           if not d.startswith(("NAPI_VERSION", "DUCKDB_EXTENSION_AUTOLOAD", "DUCKDB_EXTENSION_AUTOINSTALL"))]
defines += ["DUCKDB_EXTENSION_AUTOLOAD_DEFAULT=0", "DUCKDB_EXTENSION_AUTOINSTALL_DEFAULT=0"]
# The HTTP client unit does not compile with the switch; only extension installs use it.
http = "src/duckdb/ub_src_main_http.cpp"

def q(items):
    return "\n  ".join(f'"{pkg}/{i}"' for i in items)

with open(out, "w") as f:
    f.write(f"""cmake_minimum_required(VERSION 3.25)
project(duckdb_static CXX C)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_CXX_STANDARD 17)
add_library(duckdb_static STATIC
  {q(sources)}
)
target_include_directories(duckdb_static PRIVATE
  {q(includes)}
)
target_compile_definitions(duckdb_static PRIVATE {' '.join(defines)})
set_source_files_properties({q([s for s in sources if s != http])}
  PROPERTIES COMPILE_DEFINITIONS DUCKDB_DISABLE_EXTENSION_LOAD)
target_compile_options(duckdb_static PRIVATE -O2 -frtti -fexceptions -Wno-redundant-move -w)
install(TARGETS duckdb_static ARCHIVE DESTINATION lib)
""")

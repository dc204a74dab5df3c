# llama.cpp is built once per machine by scripts/llama.sh and cached outside the checkout. It stays a set of
# shared libraries: the CPU variant for the machine is a module ggml picks and opens at run time.
execute_process(
  COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/llama.sh
  OUTPUT_VARIABLE ZARNU_LLAMA_DIR
  OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE llama_result)
if(NOT llama_result EQUAL 0 OR NOT EXISTS "${ZARNU_LLAMA_DIR}/lib/libllama.so")
  message(FATAL_ERROR "Could not build llama.cpp (scripts/llama.sh)")
endif()
message(STATUS "llama.cpp: ${ZARNU_LLAMA_DIR}")

foreach(lib ggml-base ggml llama)
  string(REPLACE "-" "_" target ${lib})
  add_library(${target} SHARED IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION "${ZARNU_LLAMA_DIR}/lib/lib${lib}.so"
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${ZARNU_LLAMA_DIR}/include"
    INTERFACE_INCLUDE_DIRECTORIES "${ZARNU_LLAMA_DIR}/include")
endforeach()
set_property(TARGET ggml APPEND PROPERTY INTERFACE_LINK_LIBRARIES ggml_base)
set_property(TARGET llama APPEND PROPERTY INTERFACE_LINK_LIBRARIES ggml ggml_base)
# ggml's libraries carry no search path of their own, and the linker leaves ggml-base out of a program that
# needs it only through ggml, so the program's path must reach its libraries' needs too: an RPATH does, a
# RUNPATH (the linker's default) does not.
set_property(TARGET llama APPEND PROPERTY INTERFACE_LINK_OPTIONS "-Wl,--disable-new-dtags")

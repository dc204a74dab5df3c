#pragma once

#include <cstddef>
#include <string_view>

namespace zarnu::main {

// One file of the built interface, carried inside the program.
struct Asset {
  std::string_view path;  // relative to the interface's root, e.g. "index.html"
  const unsigned char* data;
  std::size_t size;
};

// The file at `path`, or nullptr. Defined by the generated asset table.
const Asset* find_asset(std::string_view path);

// The content type to serve a file with, from its name.
std::string_view content_type(std::string_view path);

}  // namespace zarnu::main

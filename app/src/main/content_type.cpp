/*
 * Finds the content type of a file by comparing the end of its name with a small fixed table, and
 * answers with the general binary type when nothing matches.
 */
#include <array>
#include <utility>

#include "main/assets.hpp"

namespace zarnu::main {

std::string_view content_type(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> types{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
  }};
  // The name must be longer than the ending, so a file called just ".html" does not match. Case
  // counts too: "A.PNG" gets the general type.
  for (const auto& [ext, type] : types)
    if (path.size() > ext.size() && path.ends_with(ext)) return type;
  return "application/octet-stream";
}

}  // namespace zarnu::main

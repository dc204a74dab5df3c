#pragma once

// The one argument of the file pickers: an object (or an array of the six values in this order); other keys are
// ignored, and null is refused where a list or a flag is expected.

#include <optional>
#include <string>
#include <vector>

#include "json/json.hpp"

namespace zarnu::access {

// A file-type filter: its name and its extensions, without their leading dots.
struct Filter {
  std::string name;
  std::vector<std::string> extensions;
};

struct Options {
  std::optional<std::string> title;
  std::optional<std::string> default_path;  // its folder opens the dialog, its file name is proposed
  std::vector<Filter> filters;
  bool multiple = false;              // open dialog: several files
  bool directory = false;             // open dialog: a folder instead of files
  std::optional<std::string> access;  // folder mode: exactly "write" grants writing, else reading
};

json::Status decode(const json::Node& n, Filter& out);
json::Status decode(const json::Node& n, Options& out);

}  // namespace zarnu::access

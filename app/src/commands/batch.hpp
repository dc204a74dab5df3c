#pragma once

// The batch commands: whether each file of a folder fits a recipe, one recipe run over every file with its
// checks, and a folder stacked into one file. They never touch the open tabs; a run and a stack register "batch"
// on the connection they work on, report their progress in `status` and stop on a cancel.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "replies/records.hpp"

namespace zarnu::commands {

// One file of batch_schema's reply.
struct FileSchema {
  std::string name;
  std::vector<std::string> headers;
  std::vector<std::pair<std::string, std::string>> renames;
  std::vector<std::string> missing;
  std::vector<std::string> extra;
  std::vector<std::string> problems;
  bool ok = false;
  bool replaces = false;
  static constexpr auto fields = std::make_tuple(
      replies::field("name", &FileSchema::name), replies::field("headers", &FileSchema::headers),
      replies::field("renames", &FileSchema::renames), replies::field("missing", &FileSchema::missing),
      replies::field("extra", &FileSchema::extra), replies::field("problems", &FileSchema::problems),
      replies::field("ok", &FileSchema::ok), replies::field("replaces", &FileSchema::replaces));
};

inline void write(json::Writer& w, const FileSchema& schema) {
  replies::write(w, schema);
}

}  // namespace zarnu::commands

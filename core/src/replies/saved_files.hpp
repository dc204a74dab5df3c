#pragma once

// The replies of the exports that write several files, and of saving over the source.

#include <cstdint>
#include <optional>
#include <string>

#include "replies/records.hpp"

namespace zarnu::replies {

// One file of an export split by a column's values: the value it holds ("" for the blank cells), its path.
struct SplitPart {
  std::string value;
  std::string file;
  std::uint64_t rows = 0;
  static constexpr auto fields = std::make_tuple(field("value", &SplitPart::value), field("file", &SplitPart::file),
                                                 field("rows", &SplitPart::rows));
};

// A save over the source: the file written, and the copy of the original this save made (none when one was
// already kept).
struct SavedOut {
  std::string file;
  std::optional<std::string> backup;
  static constexpr auto fields = std::make_tuple(field("file", &SavedOut::file), field("backup", &SavedOut::backup));
};

}  // namespace zarnu::replies

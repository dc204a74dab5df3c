#pragma once

// Writing the view back over the file it was opened from. The source is replaced only by a rename of a complete,
// checksummed file written beside it (outputs::saving_name), so a failure or a crash at any point leaves the
// source as it was. Values and headers are written exactly, with no formula guard: this is the user's own file.
// The copy of the original kept beside it is written whole and synced before it appears under its name.

#include <atomic>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "engine/connection.hpp"
#include "files/failure.hpp"
#include "files/output.hpp"
#include "state/view.hpp"

namespace zarnu::exports {

// Why a save over the source failed: while the new file was written and checked, or when it was to replace the
// source. Either way the source is unchanged and the hidden file is gone.
struct SaveFailure {
  enum class Stage { write, replace } stage = Stage::write;
  Failure failure;
};

// The view's export as text delimited as the source's extension says (tab for tsv and tab, else comma), moved
// over the source once verified; the receipt of the file now at the source. Stops when cancel is set.
std::expected<files::WrittenFile, SaveFailure> save_over(engine::Connection& con, std::span<const std::string> cols,
                                                         const state::View& view, const std::filesystem::path& source,
                                                         const std::atomic<bool>& cancel);

// A byte-for-byte copy of the source at `copy`, which must not exist; it never replaces a file put there
// meanwhile. The system's error text on failure.
std::expected<void, std::string> keep_copy(const std::filesystem::path& source, const std::filesystem::path& copy);

}  // namespace zarnu::exports

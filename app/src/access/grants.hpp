#pragma once

// The user files and folders the program may touch: those the user pointed at through a picker, handed over
// from the system or the command line, or confirmed for saving over. Every check answers nothing when the path
// may be used, else one sentence for the user that the calling command answers unchanged. Grants only grow
// during a run; read grants of files are kept, sealed, in the data folder for later runs.

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "access/paths.hpp"

namespace zarnu::access {

using Done = std::expected<void, std::string>;
using PathSet = std::set<fs::path, ComponentLess>;

// The four sets of grants, each of absolute canonical paths.
struct Grants {
  PathSet reads;       // files granted for reading; the only set kept across runs
  PathSet writes;      // output paths granted for writing (a canonical folder joined with a name)
  PathSet read_dirs;   // folders whose files may be read (not those of their sub-folders)
  PathSet write_dirs;  // folders that may be written into
};

// What the grants file may hold at most.
inline constexpr std::uint64_t grants_cap = 4u << 20;
inline constexpr std::string_view grants_label = "file-grants";
inline constexpr std::string_view grants_name = "file-grants.json";

// The read grants a grants file holds; empty when it is missing, too large, damaged, sealed with another key or
// not of the form {"reads": [paths]}. An unsealed file of an earlier build is read and sealed in place.
PathSet load_reads(const fs::path& file);

// A grant table behind one mutex, its reads loaded from its grants file when it is first locked.
class GrantTable {
 public:
  // The process's table: the grants file of the data folder registered when it is first used, if any.
  GrantTable() = default;
  // A table over the given grants file; none keeps read grants for this run only.
  explicit GrantTable(std::optional<fs::path> file) : file_(std::move(file)), fixed_(true) {}
  GrantTable(const GrantTable&) = delete;
  GrantTable& operator=(const GrantTable&) = delete;

  class Locked {
   public:
    Grants& operator*() { return table_.grants_; }
    Grants* operator->() { return &table_.grants_; }
    const std::optional<fs::path>& file() const { return table_.file_; }

   private:
    friend class GrantTable;
    explicit Locked(GrantTable& table) : table_(table), lock_(table.mutex_) {}
    GrantTable& table_;
    std::unique_lock<std::mutex> lock_;
  };

  // Holds the table until the result goes; loads it first when nothing has yet.
  Locked lock();

 private:
  std::mutex mutex_;
  bool loaded_ = false;
  std::optional<fs::path> file_;
  bool fixed_ = false;
  Grants grants_;
};

// The single table of the process.
inline GrantTable GRANTS;

// Grants a file for reading and, when there is a grants file, stores every read grant in it. The grant stays for
// the run even when storing fails; the error is answered all the same.
Done grant_read(const fs::path& path, GrantTable& table = GRANTS);

// Nothing when the file may be read: a working file of any session, a granted file, or a file directly in a
// folder granted for reading.
Done read(const fs::path& path, GrantTable& table = GRANTS);

// Nothing when the file may be written: a granted output path, or one directly in a folder granted for writing,
// and never inside the program's private storage.
Done write(const fs::path& path, GrantTable& table = GRANTS);

// Nothing when exactly this folder was granted for reading (`for_writing` false) or for writing into.
Done directory(const fs::path& path, bool for_writing, GrantTable& table = GRANTS);

// Adds a granted output path (already normalized) or folder (canonical), for the run only.
void grant_write(const fs::path& normalized_path, GrantTable& table = GRANTS);
void grant_folder(const fs::path& canonical_folder, bool for_writing, GrantTable& table = GRANTS);

}  // namespace zarnu::access

/*
 * Indexes a CSV file so that rows can be shown before it is fully read. start_index checks the
 * header, then passes the descriptor to a detached thread whose walk reports row counts and
 * checkpoints through StateSink into the shared IndexState. read_window later starts at the
 * nearest checkpoint and reads on from there, and scan_percent tells how far the walk has come.
 * The thread holds the state only weakly, so dropping the last shared pointer to it is how a walk
 * is called off.
 */
#include "index/line_index.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/columns.hpp"
#include "engine/csv_column_count.hpp"
#include "files/fd.hpp"
#include "index/csv_record_reader.hpp"
#include "index/record_walk.hpp"
#include "text/byte_order_mark.hpp"
#include "text/propagate.hpp"
#include "text/utf8.hpp"

namespace zarnu::index {

namespace {

constexpr std::size_t kHeaderBuffer = 1 << 20;
// The walk reads through a ring of four such pieces (1 MiB in all); pieces this size
// stay in the core's cache between the copy out of the page cache and the scan.
constexpr std::size_t kWalkPiece = 256 << 10;
constexpr std::size_t kWindowBuffer = 256 << 10;

using File = files::Fd;

// Call it straight after the failing call, before anything else can change errno.
std::string os_error() {
  return std::strerror(errno);
}

// Publishes into the shared state for as long as someone other than the walk holds it.
class StateSink : public WalkSink {
 public:
  StateSink(std::weak_ptr<IndexState> state, std::uint64_t size) : state_(std::move(state)), size_(size) {}

  bool wanted() override { return !state_.expired(); }

  bool publish(std::uint64_t rows, std::uint64_t bytes_read, std::vector<std::uint64_t>& checkpoints) override {
    // The locked pointer keeps the state alive for this update, even if its last other holder lets
    // go meanwhile.
    auto state = state_.lock();
    if (!state) return false;
    std::unique_lock lock(state->mutex);
    state->checkpoints.insert(state->checkpoints.end(), checkpoints.begin(), checkpoints.end());
    // Emptied because the walk keeps using this vector; left as it was, the same checkpoints would
    // be added again next time.
    checkpoints.clear();
    state->rows = rows;
    state->bytes_read = bytes_read;
    return true;
  }

  void finish(std::uint64_t rows, std::vector<std::uint64_t>& checkpoints, std::optional<std::string> error) override {
    auto state = state_.lock();
    if (!state) return;
    std::unique_lock lock(state->mutex);
    state->checkpoints.insert(state->checkpoints.end(), checkpoints.begin(), checkpoints.end());
    state->rows = rows;
    // Set to the full size even after an error, so that the progress ends at 100 percent.
    state->bytes_read = size_;
    state->error = std::move(error);
    state->done = true;
  }

 private:
  std::weak_ptr<IndexState> state_;
  std::uint64_t size_;
};

}  // namespace

std::expected<std::shared_ptr<IndexState>, std::string> start_index(const std::filesystem::path& path) {
  // The index splits on the file's own delimiter, chosen as the column count chooses it.
  auto tally = engine::first_line_tally(path);
  // Falls back to a comma when the first line can't be tallied.
  return start_index(path, tally ? tally->delimiter() : ',');
}

std::expected<std::shared_ptr<IndexState>, std::string> start_index(const std::filesystem::path& path,
                                                                    char delimiter) {
  File file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(os_error());
  struct stat meta {};
  if (::fstat(file.get(), &meta) != 0) return std::unexpected(os_error());

  // A byte order mark is no part of the first column's name; the copy drops it too.
  char mark[text::BYTE_ORDER_MARK.size()];
  // A file shorter than the mark gives a short read and so counts as having none.
  const bool has_mark = ::pread(file.get(), mark, sizeof mark, 0) == static_cast<ssize_t>(sizeof mark) &&
                        std::string_view(mark, sizeof mark) == text::BYTE_ORDER_MARK;
  CsvRecordReader reader(file.get(), has_mark ? sizeof mark : 0, kHeaderBuffer, delimiter);
  auto header = reader.next();
  ZARNU_PROPAGATE(header);
  auto state = std::make_shared<IndexState>();
  if (*header) {
    for (std::size_t i = 0; i < reader.size(); ++i) {
      std::string_view field = reader.field(i);
      // Text with a NUL in every other byte is UTF-16, not a name that happens to hold one.
      const auto nuls = static_cast<std::size_t>(std::count(field.begin(), field.end(), '\0'));
      // ASCII text in UTF-16 passes as valid UTF-8, hence the share of NULs. "name" in UTF-16 has
      // 4 in 8 bytes, and 12 >= 8 refuses it; a single NUL in 9 bytes gives 3 and is left to the
      // name_with_nul check below.
      if (!text::valid_utf8(field) || (nuls > 0 && nuls * 3 >= field.size()))
        return std::unexpected("The header line is not valid UTF-8 text (column " + std::to_string(i + 1) + ").");
      // Byte order marks past the first belong to no name either.
      if (i == 0)
        while (field.starts_with(text::BYTE_ORDER_MARK)) field.remove_prefix(text::BYTE_ORDER_MARK.size());
      state->headers.emplace_back(field);
    }
    if (auto refused = engine::name_with_nul(state->headers)) return std::unexpected(*refused);
  }
  state->size = static_cast<std::uint64_t>(meta.st_size);
  state->delimiter = delimiter;
  const std::uint64_t start = reader.position();

  try {
    // The thread gets the bare descriptor and closes it through its own File. This function lets
    // go of it only after the thread has started, so if starting throws, file still closes it.
    std::thread([fd = file.get(), sink = StateSink(state, state->size), start, delimiter]() mutable {
      File owned(fd);
      walk_records(owned.get(), start, delimiter, sink, kWalkPiece);
    }).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(std::string("Could not start reading the file: ") + e.what());
  }
  file.release();
  return state;
}

// Takes no lock of its own, so the caller must keep the walk from publishing into state during the
// call. Fewer rows than asked for, or none, is no error.
std::expected<std::vector<IndexedRow>, std::string> read_window(const std::filesystem::path& path,
                                                                const IndexState& state, std::uint64_t start,
                                                                std::uint64_t count) {
  std::vector<IndexedRow> rows;
  if (start >= state.rows || state.checkpoints.empty() || count == 0) return rows;
  File file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(os_error());

  // Each checkpoint is the offset of a block's first row. With a spacing of 1000, row 2500 starts
  // from checkpoint 2 and skips 500 records; the cap keeps the index inside the checkpoints found
  // so far.
  const std::uint64_t block = std::min<std::uint64_t>(state.checkpoints.size() - 1, start / kCheckpointEvery);
  CsvRecordReader reader(file.get(), state.checkpoints[block], kWindowBuffer, state.delimiter);
  for (std::uint64_t skip = start - block * kCheckpointEvery; skip > 0; --skip) {
    auto got = reader.next();
    ZARNU_PROPAGATE(got);
    if (!*got) return rows;
  }
  // Subtracting, rather than adding count to start, can't overflow, and start is already known to
  // be below rows.
  const std::uint64_t wanted = std::min(state.rows - start, count);
  const std::size_t width = state.headers.size();
  // The cap keeps a very large count from reserving memory before any row has been read.
  rows.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(wanted, 4096)));
  for (std::uint64_t i = 0; i < wanted; ++i) {
    auto got = reader.next();
    ZARNU_PROPAGATE(got);
    if (!*got) break;
    // Every row gets the header's width: missing fields stay empty and extra ones are dropped.
    std::vector<std::string> cells(width);
    for (std::size_t c = 0; c < width && c < reader.size(); ++c) cells[c] = text::lossy_utf8(reader.field(c));
    rows.emplace_back(start + i, std::move(cells));
  }
  return rows;
}

unsigned scan_percent(const IndexState& state) {
  // An empty file has nothing left to read, and the division below needs a size above zero.
  if (state.size == 0) return 100;
  // Widened because the product with 100 could overflow 64 bits. 50 bytes of 200 give 25; the cap
  // below covers a count beyond the size taken at opening.
  auto pct = static_cast<unsigned __int128>(state.bytes_read) * 100 / state.size;
  return pct > 100 ? 100 : static_cast<unsigned>(pct);
}

}  // namespace zarnu::index

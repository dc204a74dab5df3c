#include "index/record_walk.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "index/chunk_reader.hpp"
#include "index/csv_record_reader.hpp"
#include "index/record_scanner.hpp"

namespace zarnu::index {

namespace {

constexpr std::uint64_t kEarlyRows = 10240;
constexpr std::uint64_t kLateEvery = 65536;
constexpr std::uint64_t kPublishBytes = 33554432;
constexpr std::size_t kStates = 5;
// Bytes of record ends the workers may hold for the walk before they wait.
constexpr std::uint64_t kHeldEnds = 16 << 20;
// Room for record ends a segment keeps for the next one; a segment of tiny records gives its room back.
constexpr std::size_t kKeptEnds = 1 << 18;

// Counts records, gathers checkpoints and reports to the sink, piece by piece of the file in order.
class Tally {
 public:
  Tally(WalkSink& sink, std::uint64_t start) : sink_(sink), offset_(start), record_(start), pending_{start} {}

  enum class Next { go, stop, gone };

  // A piece of `size` bytes at the current offset whose record ends (offsets from its start) are `ends`;
  // `open` says whether a record is still open after it.
  Next take(std::uint64_t size, const std::uint32_t* ends, std::size_t count, bool open) {
    // Records inside one piece are shorter than the piece, so only the first can be over the limit.
    if (count && offset_ + ends[0] - record_ > kRecordLimit) return fail();
    const bool byte_rule_due = offset_ + size - last_publication_ >= kPublishBytes;
    std::size_t i = 0;
    while (i < count) {
      // Jump to the next record that completes a block of 1024, unless the 32 MiB rule may fire in this
      // piece; then go record by record.
      std::size_t step = byte_rule_due ? 1 : static_cast<std::size_t>(kCheckpointEvery - n_ % kCheckpointEvery);
      if (step > count - i) {
        n_ += count - i;
        record_ = offset_ + ends[count - 1] + 1;
        break;
      }
      i += step;
      n_ += step;
      const std::uint64_t p = i >= 2 ? offset_ + ends[i - 2] + 1 : record_;
      record_ = offset_ + ends[i - 1] + 1;
      const bool on_schedule = n_ % kCheckpointEvery == 0 && (n_ <= kEarlyRows || n_ % kLateEvery == 0);
      if (on_schedule || p - last_publication_ >= kPublishBytes) {
        if (!sink_.publish(n_, p, pending_)) return Next::gone;
        pending_.clear();
        last_publication_ = p;
      }
      if (n_ % kCheckpointEvery == 0) pending_.push_back(record_);
    }
    offset_ += size;
    if (open && offset_ - record_ > kRecordLimit) return fail();
    return Next::go;
  }

  // The end of the file, with a record still open or not.
  void end(bool open) {
    if (open) {
      if (offset_ - record_ > kRecordLimit) {
        error_ = std::string(kRecordTooLong);
      } else {
        ++n_;
        if (n_ % kCheckpointEvery == 0) pending_.push_back(offset_);
      }
    }
    finish();
  }

  void stop(std::string error) {
    error_ = std::move(error);
    finish();
  }

  void finish() {
    // The last entry was taken for a record that never came.
    if (n_ % kCheckpointEvery == 0 && !pending_.empty()) pending_.pop_back();
    sink_.finish(n_, pending_, std::move(error_));
  }

  bool failed() const { return error_.has_value(); }
  std::uint64_t offset() const { return offset_; }

 private:
  Next fail() {
    error_ = std::string(kRecordTooLong);
    return Next::stop;
  }

  WalkSink& sink_;
  std::uint64_t offset_;  // file offset of the next piece
  std::uint64_t record_;  // where the record being read begins
  std::uint64_t last_publication_ = 0;
  std::uint64_t n_ = 0;
  std::vector<std::uint64_t> pending_;
  std::optional<std::string> error_;
};

// Reads the rest of the file in order from the tally's offset, the grammar standing at `state`.
void walk_on(int fd, char delimiter, WalkSink& sink, std::size_t buffer_size, Tally& tally, ScanState state) {
  ChunkReader chunks(fd, tally.offset(), buffer_size);
  std::vector<std::uint32_t> ends(RecordScanner::ends_capacity(buffer_size));
  RecordScanner scanner(delimiter);
  scanner.set_state(state);
  for (;;) {
    if (!sink.wanted()) return;
    auto piece = chunks.next();
    if (!piece) return tally.stop(piece.error());
    if (piece->empty()) return tally.end(scanner.record_open());
    const std::size_t count = scanner.scan(piece->data(), piece->size(), ends.data());
    switch (tally.take(piece->size(), ends.data(), count, scanner.record_open())) {
      case Tally::Next::go:
        break;
      case Tally::Next::stop:
        return tally.finish();
      case Tally::Next::gone:
        return;
    }
  }
}

// One segment's record ends for each state the grammar may be in at its start. Runs from different states
// that meet in the same state at the same byte share what follows: `ends` holds a run's own ends up to
// there, and the rest are its leader's from `leader_from` on.
struct Segment {
  struct Run {
    std::vector<std::uint32_t> ends;
    int leader = -1;
    std::size_t leader_from = 0;
    ScanState last = ScanState::RecordStart;
  };
  std::uint64_t offset = 0;
  std::uint64_t len = 0;  // what was read; shorter than asked at the file's end
  std::uint64_t asked = 0;
  int error = 0;
  // The runs met within the first piece (or there was one start). When they did not, nothing else is
  // filled in and the walk scans the segment itself, knowing the state by then.
  bool settled = false;
  std::array<Run, kStates> runs;

  std::size_t held() const {
    std::size_t n = 0;
    for (const Run& run : runs) n += run.ends.size();
    return n;
  }

  // The ends and the state after the segment, for a start in `state`.
  ScanState ends_from(ScanState state, std::vector<std::uint32_t>& out) const {
    const Run* run = &runs[static_cast<std::size_t>(state)];
    out = run->ends;
    while (run->leader >= 0) {
      const Run& next = runs[static_cast<std::size_t>(run->leader)];
      out.insert(out.end(), next.ends.begin() + static_cast<std::ptrdiff_t>(run->leader_from), next.ends.end());
      run = &next;
    }
    return run->last;
  }
};

struct AlignedFree {
  void operator()(char* p) const { ::operator delete[](p, std::align_val_t{64}); }
};

// Scans one segment from every start state at once, 64 bytes at a time, until the runs meet; nearly always
// within a field or two. A run inside quotes skips straight to the next quote. Runs that have not met by the
// end of the first piece (a file of nothing but quotes can keep two apart for ever) are given up.
class SegmentScanner {
 public:
  SegmentScanner(int fd, char delimiter, std::size_t piece)
      : fd_(fd),
        piece_(piece),
        buffer_(new (std::align_val_t{64}) char[piece]),
        scratch_(RecordScanner::ends_capacity(piece)),
        scanners_{RecordScanner(delimiter), RecordScanner(delimiter), RecordScanner(delimiter),
                  RecordScanner(delimiter), RecordScanner(delimiter)} {}

  // From every state, or from `start` alone when it is known.
  void scan(Segment& seg, std::optional<ScanState> start) {
    live_.clear();
    for (std::size_t s = 0; s < kStates; ++s) {
      // Cleared, not replaced: the lists keep their room from one segment to the next.
      seg.runs[s].ends.clear();
      if (seg.runs[s].ends.capacity() > kKeptEnds) seg.runs[s].ends.shrink_to_fit();
      seg.runs[s].leader = -1;
      seg.runs[s].leader_from = 0;
      if (start && s != static_cast<std::size_t>(*start)) continue;
      scanners_[s].set_state(static_cast<ScanState>(s));
      live_.push_back(s);
    }
    seg.len = 0;
    seg.error = 0;
    seg.settled = true;
    while (seg.len < seg.asked) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(piece_, seg.asked - seg.len));
      std::size_t got = 0;
      while (got < want) {
        ssize_t n = ::pread(fd_, buffer_.get() + got, want - got, static_cast<off_t>(seg.offset + seg.len + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          seg.error = errno;
          return;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
      }
      if (got) piece(seg, static_cast<std::uint32_t>(seg.len), got);
      seg.len += got;
      if (live_.size() > 1 && seg.len < seg.asked) {
        seg.settled = false;
        for (Segment::Run& run : seg.runs) run.ends.clear();
        return;
      }
      if (got < want) break;
    }
    for (std::size_t s = 0; s < kStates; ++s) seg.runs[s].last = scanners_[s].state();
  }

 private:
  void append(Segment::Run& run, std::uint32_t at, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) run.ends.push_back(at + scratch_[i]);
  }

  // Runs at the same byte in the same state go on as one.
  void merge(Segment& seg, const std::array<std::size_t, kStates>& pos, std::size_t at) {
    for (std::size_t i = 0; i < live_.size(); ++i) {
      if (pos[live_[i]] != at) continue;
      for (std::size_t j = i + 1; j < live_.size();) {
        const std::size_t a = live_[i], b = live_[j];
        if (pos[b] == at && scanners_[a].state() == scanners_[b].state()) {
          seg.runs[b].leader = static_cast<int>(a);
          seg.runs[b].leader_from = seg.runs[a].ends.size();
          live_.erase(live_.begin() + static_cast<std::ptrdiff_t>(j));
        } else {
          ++j;
        }
      }
    }
  }

  void piece(Segment& seg, std::uint32_t base, std::size_t len) {
    const char* bytes = buffer_.get();
    std::array<std::size_t, kStates> pos{};
    while (live_.size() > 1) {
      std::size_t at = len;
      for (std::size_t s : live_) at = std::min(at, pos[s]);
      merge(seg, pos, at);
      if (at == len || live_.size() == 1) break;
      for (std::size_t s : live_) {
        if (pos[s] != at) continue;
        if (scanners_[s].state() == ScanState::Quoted) {
          // Inside quotes nothing happens before the next quote.
          const void* q = std::memchr(bytes + at, '"', len - at);
          const std::size_t skip =
              q ? (static_cast<std::size_t>(static_cast<const char*>(q) - bytes) & ~std::size_t{63}) : len;
          if (skip > at) {
            pos[s] = skip;
            continue;
          }
        }
        const std::size_t step = std::min<std::size_t>(64, len - at);
        append(seg.runs[s], base + static_cast<std::uint32_t>(at),
               scanners_[s].scan(bytes + at, step, scratch_.data()));
        pos[s] = at + step;
      }
    }
    if (live_.size() == 1) {
      const std::size_t s = live_[0];
      if (pos[s] < len)
        append(seg.runs[s], base + static_cast<std::uint32_t>(pos[s]),
               scanners_[s].scan(bytes + pos[s], len - pos[s], scratch_.data()));
    }
  }

  int fd_;
  std::size_t piece_;
  std::unique_ptr<char[], AlignedFree> buffer_;
  std::vector<std::uint32_t> scratch_;
  std::array<RecordScanner, kStates> scanners_;
  std::vector<std::size_t> live_;
};

// Workers scanning segments ahead of the walk, a bounded number of them in hand at a time.
class SegmentPool {
 public:
  // The first segment is one piece long, so that the first rows are counted as soon as a piece is read.
  SegmentPool(int fd, char delimiter, std::size_t piece, std::uint64_t start, std::uint64_t end, std::size_t segment,
              unsigned threads)
      : start_(start),
        end_(end),
        first_(piece),
        segment_(segment),
        count_(1 + (end - start - piece + segment - 1) / segment),
        slots_(3 * static_cast<std::size_t>(threads)) {
    for (unsigned i = 0; i < threads; ++i) {
      try {
        workers_.emplace_back([this, fd, delimiter, piece] { work(fd, delimiter, piece); });
      } catch (const std::system_error&) {
        break;
      }
    }
  }

  ~SegmentPool() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    for (auto& w : workers_) w.join();
  }

  bool running() const { return !workers_.empty(); }
  std::uint64_t count() const { return count_; }

  // Segment k, waiting for it; stays valid until release(k).
  const Segment& get(std::uint64_t k) {
    Slot& slot = slots_[k % slots_.size()];
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return slot.ready && slot.id == k; });
    return slot.seg;
  }

  void release(std::uint64_t k) {
    {
      std::lock_guard lock(mutex_);
      Slot& slot = slots_[k % slots_.size()];
      slot.ready = false;
      held_ -= slot.held;
      taken_ = k + 1;
    }
    changed_.notify_all();
  }

 private:
  struct Slot {
    Segment seg;
    std::uint64_t id = 0;
    std::size_t held = 0;
    bool ready = false;
  };

  void work(int fd, char delimiter, std::size_t piece) {
    SegmentScanner scanner(fd, delimiter, piece);
    for (;;) {
      std::uint64_t k = 0;
      {
        std::unique_lock lock(mutex_);
        // The segment the walk waits for is always taken, whatever the others hold.
        changed_.wait(lock, [&] {
          return stop_ || next_ >= count_ ||
                 (next_ < taken_ + slots_.size() && (next_ == taken_ || held_ * 4 < kHeldEnds));
        });
        if (stop_ || next_ >= count_) return;
        k = next_++;
      }
      Slot& slot = slots_[k % slots_.size()];
      slot.seg.offset = k == 0 ? start_ : start_ + first_ + (k - 1) * segment_;
      slot.seg.asked = std::min<std::uint64_t>(k == 0 ? first_ : segment_, end_ - slot.seg.offset);
      scanner.scan(slot.seg, k == 0 ? std::optional(ScanState::RecordStart) : std::nullopt);
      {
        std::lock_guard lock(mutex_);
        slot.id = k;
        slot.held = slot.seg.held();
        held_ += slot.held;
        slot.ready = true;
      }
      changed_.notify_all();
    }
  }

  std::uint64_t start_, end_, first_, segment_, count_;
  std::vector<Slot> slots_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t next_ = 0;   // the next segment a worker takes
  std::uint64_t taken_ = 0;  // segments the walk is done with
  std::size_t held_ = 0;     // record ends in segments scanned and not yet taken
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace

WalkSplit default_split() {
  const unsigned cores = std::thread::hardware_concurrency();
  return WalkSplit{8 << 20, std::clamp(cores / 2, 1u, 4u)};
}

void walk_records(int fd, std::uint64_t start, char delimiter, WalkSink& sink, std::size_t buffer_size) {
  walk_records(fd, start, delimiter, sink, buffer_size, default_split());
}

void walk_records(int fd, std::uint64_t start, char delimiter, WalkSink& sink, std::size_t buffer_size,
                  const WalkSplit& split) {
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  Tally tally(sink, start);
  ScanState state = ScanState::RecordStart;
  struct stat meta {};
  const std::uint64_t size = ::fstat(fd, &meta) == 0 ? static_cast<std::uint64_t>(meta.st_size) : 0;
  const std::size_t segment =
      std::max<std::size_t>(std::min<std::size_t>(split.segment, kRecordLimit) & ~std::size_t{63}, 64);
  if (split.threads > 1 && size > start && size - start >= 2 * segment) {
    const std::size_t piece = std::min(buffer_size, segment);
    SegmentPool pool(fd, delimiter, piece, start, size, segment, split.threads);
    SegmentScanner own(fd, delimiter, piece);
    Segment unsettled;
    std::vector<std::uint32_t> ends;
    for (std::uint64_t k = 0; pool.running() && k < pool.count(); ++k) {
      if (!sink.wanted()) return;
      const Segment* seg = &pool.get(k);
      if (!seg->error && !seg->settled) {
        unsettled.offset = seg->offset;
        unsettled.asked = seg->asked;
        own.scan(unsettled, state);
        seg = &unsettled;
      }
      if (seg->error) return tally.stop(std::strerror(seg->error));
      state = seg->ends_from(state, ends);
      const std::uint64_t len = seg->len;
      const bool whole = len == seg->asked;
      pool.release(k);
      switch (tally.take(len, ends.data(), ends.size(), state != ScanState::RecordStart)) {
        case Tally::Next::go:
          break;
        case Tally::Next::stop:
          return tally.finish();
        case Tally::Next::gone:
          return;
      }
      // A file cut shorter meanwhile: the rest is read in order, up to wherever it now ends.
      if (!whole) break;
    }
  }
  // What is left: all of a small file, and anything written after the walk began.
  walk_on(fd, delimiter, sink, buffer_size, tally, state);
}

}  // namespace zarnu::index

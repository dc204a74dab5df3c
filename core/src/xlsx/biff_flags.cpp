/*
 * Joins the scattered sectors of the workbook stream into one string, then walks it twice as
 * records of a two-byte type, a two-byte length and a body. The first walk finds the offset of the
 * wanted sheet; the second starts there and collects its cells. CompoundFile needs load before
 * stream, because every chain is followed through the FAT that load builds. BiffFlags is filled by
 * add and ordered by finish, and find may be called only after that, since its binary search
 * relies on the order.
 */
#include "xlsx/biff_flags.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "files/fd.hpp"
#include "text/propagate.hpp"
#include "xlsx/package.hpp"

namespace zarnu::xlsx {
namespace {

// Ids from this value up end a chain, so the test id < END_OF_CHAIN stops at NO_STREAM as well.
constexpr std::uint32_t END_OF_CHAIN = 0xFFFFFFFE;
constexpr std::uint32_t NO_STREAM = 0xFFFFFFFF;

// The casts keep a byte such as 0xFF from turning negative and filling the upper bits. The caller
// must know that at + 1 lies inside the string. Bytes 09 08 give 0x0809.
std::uint32_t u16(const std::string& b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8;
}
std::uint32_t u32(const std::string& b, std::size_t at) {
  return u16(b, at) | u16(b, at + 2) << 16;
}

std::unexpected<std::string> damaged() {
  return std::unexpected(std::string("the storage inside the file is damaged"));
}

// Borrows the descriptor and does not close it, so it must stay open through load and stream.
class CompoundFile {
 public:
  explicit CompoundFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

  std::expected<void, std::string> load() {
    auto header = read_at(0, 512);
    ZARNU_PROPAGATE(header);
    const std::uint32_t shift = u16(*header, 30);
    // The sector size is stored as a power of two: 9 gives 512 bytes, 12 gives 4096.
    if (shift != 9 && shift != 12) return damaged();
    sector_ = std::size_t{1} << shift;
    mini_sector_ = std::size_t{1} << u16(*header, 32);
    if (mini_sector_ != 64) return damaged();
    const std::uint32_t fat_sectors = u32(*header, 44);
    directory_start_ = u32(*header, 48);
    cutoff_ = u32(*header, 56);
    mini_fat_start_ = u32(*header, 60);
    std::uint32_t difat_next = u32(*header, 68);
    const std::uint32_t difat_sectors = u32(*header, 72);
    // The FAT's own sectors: 109 in the header, the rest in a chain of DIFAT sectors.
    std::vector<std::uint32_t> fat_ids;
    for (std::size_t i = 0; i < 109 && fat_ids.size() < fat_sectors; ++i) fat_ids.push_back(u32(*header, 76 + 4 * i));
    for (std::uint32_t n = 0; n < difat_sectors && fat_ids.size() < fat_sectors && difat_next < END_OF_CHAIN; ++n) {
      auto block = sector(difat_next);
      ZARNU_PROPAGATE(block);
      // The last four bytes of a DIFAT sector link to the next one, so a 512-byte sector gives 127
      // ids, not 128.
      for (std::size_t i = 0; i + 1 < sector_ / 4 && fat_ids.size() < fat_sectors; ++i)
        fat_ids.push_back(u32(*block, 4 * i));
      difat_next = u32(*block, sector_ - 4);
    }
    // Too few ids means the DIFAT chain ended early. The size bound keeps a false count from
    // loading far more table than the file could hold.
    if (fat_ids.size() != fat_sectors || static_cast<std::uint64_t>(fat_sectors) * sector_ > size_ + sector_)
      return damaged();
    // The blocks must be joined in this order, because the position in fat_ is the sector id and
    // the value there is the id that follows it.
    for (std::uint32_t id : fat_ids) {
      auto block = sector(id);
      ZARNU_PROPAGATE(block);
      for (std::size_t i = 0; i < sector_ / 4; ++i) fat_.push_back(u32(*block, 4 * i));
    }
    return {};
  }

  // The named stream whole, from the regular sectors or, when short, from the mini stream.
  std::expected<std::string, std::string> stream(const std::u16string& a, const std::u16string& b) {
    // The directory's length is not known here, so UINT64_MAX asks for the chain up to its end
    // mark.
    auto directory = chain(fat_, directory_start_, UINT64_MAX, false);
    ZARNU_PROPAGATE(directory);
    if (directory->size() < 128) return damaged();
    // The first directory entry is the root, whose start and size fields describe the mini stream.
    const std::uint32_t mini_start = u32(*directory, 116);
    const std::uint64_t mini_size = u32(*directory, 120);
    for (std::size_t at = 0; at + 128 <= directory->size(); at += 128) {
      // Type 2 is a stream, so a storage of the same name is passed over.
      if (static_cast<unsigned char>((*directory)[at + 66]) != 2) continue;
      // The length is in bytes and counts the closing zero: "Workbook" has 18, read as nine units,
      // the last of which is dropped below. The cap of 64 keeps the loop inside the name field.
      const std::size_t length = std::min<std::size_t>(u16(*directory, at + 64), 64);
      std::u16string name;
      for (std::size_t i = 0; i + 1 < length; i += 2) name.push_back(static_cast<char16_t>(u16(*directory, at + i)));
      while (!name.empty() && name.back() == 0) name.pop_back();
      // Either name will do, and the first match in directory order is taken.
      if (name != a && name != b) continue;
      const std::uint32_t start = u32(*directory, at + 116);
      const std::uint64_t size = u32(*directory, at + 120);
      if (size > size_) return damaged();
      // With a cutoff of 4096, a stream of 4096 bytes is in regular sectors and one of 4095 in the
      // mini stream.
      if (size >= cutoff_) return chain(fat_, start, size, false);
      // A short stream lives in the mini stream, whose sectors the mini FAT chains.
      auto mini_fat_bytes = chain(fat_, mini_fat_start_, UINT64_MAX, false);
      ZARNU_PROPAGATE(mini_fat_bytes);
      std::vector<std::uint32_t> mini_fat;
      for (std::size_t i = 0; i + 4 <= mini_fat_bytes->size(); i += 4) mini_fat.push_back(u32(*mini_fat_bytes, i));
      auto mini = chain(fat_, mini_start, mini_size, false);
      ZARNU_PROPAGATE(mini);
      // Must be set before the next call, which cuts its 64-byte units out of mini_stream_.
      mini_stream_ = std::move(*mini);
      return chain(mini_fat, start, size, true);
    }
    return std::unexpected(std::string("the file holds no workbook"));
  }

 private:
  std::expected<std::string, std::string> read_at(std::uint64_t offset, std::size_t length) const {
    // Comparing length with what is left after offset avoids a sum that could overflow.
    if (offset > size_ || length > size_ - offset) return damaged();
    std::string out(length, '\0');
    std::size_t got = 0;
    while (got < length) {
      // pread may give fewer bytes than asked, so the loop goes on from got; zero means the file
      // ended early.
      const ssize_t n = ::pread(fd_, out.data() + got, length - got, static_cast<off_t>(offset + got));
      if (n <= 0) return std::unexpected(std::string("the file could not be read to its end"));
      got += static_cast<std::size_t>(n);
    }
    return out;
  }

  std::expected<std::string, std::string> sector(std::uint32_t id) const {
    // The header takes up the first sector's room, so with 512-byte sectors id 0 starts at byte
    // 512. Widening the id first keeps the sum and product from wrapping at 32 bits.
    return read_at((static_cast<std::uint64_t>(id) + 1) * sector_, sector_);
  }

  // The bytes of a chain from start, cut to size; a chain that loops or leaves its table is damage.
  std::expected<std::string, std::string> chain(const std::vector<std::uint32_t>& table, std::uint32_t start,
                                                std::uint64_t size, bool mini) const {
    std::string out;
    const std::size_t unit = mini ? mini_sector_ : sector_;
    std::uint32_t id = start;
    for (std::size_t steps = 0; id < END_OF_CHAIN && out.size() < size; ++steps) {
      // A chain without a loop visits each table entry at most once, so more steps than entries
      // shows a loop. Checking id here also keeps the table lookup at the end of the step in
      // range.
      if (steps > table.size() || id >= table.size()) return damaged();
      if (mini) {
        const std::uint64_t at = static_cast<std::uint64_t>(id) * unit;
        if (at + unit > mini_stream_.size()) return damaged();
        out.append(mini_stream_, at, unit);
      } else {
        auto block = sector(id);
        ZARNU_PROPAGATE(block);
        out += *block;
      }
      id = table[id];
    }
    if (size != UINT64_MAX) {
      // Whole units were appended, so the tail is cut off: 100 bytes in 64-byte units are read as
      // 128. A chain that ends before size is damage.
      if (out.size() < size) return damaged();
      out.resize(size);
    }
    return out;
  }

  const int fd_;
  const std::uint64_t size_;
  std::size_t sector_ = 512, mini_sector_ = 64;
  std::uint32_t directory_start_ = 0, cutoff_ = 4096, mini_fat_start_ = NO_STREAM;
  std::vector<std::uint32_t> fat_;
  std::string mini_stream_;
};

// A sheet's name as its BOUNDSHEET record holds it: a count, a flag for two-byte characters, the
// characters (one-byte ones are Latin-1); given as UTF-8.
std::string sheet_name(const std::string& s, std::size_t at, std::size_t room) {
  const std::size_t count = static_cast<unsigned char>(s[at]);
  const bool wide = s[at + 1] & 1;
  // Room is what the record has left from the count byte on; five two-byte characters need 12
  // bytes.
  if (room < 2 + count * (wide ? 2 : 1)) return {};
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t c = wide ? u16(s, at + 2 + 2 * i) : static_cast<unsigned char>(s[at + 2 + i]);
    if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;
    // Values stay below 0x10000, so three bytes are the most needed. 0xE9 becomes C3 A9.
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

void BiffFlags::add(std::uint32_t row, std::uint32_t column, bool error, std::uint8_t value) {
  flags_.push_back({row, static_cast<std::uint16_t>(column), static_cast<std::uint8_t>(error), value});
}

void BiffFlags::finish() {
  // The sort must be stable: it keeps records of one cell in the order they were added, so the
  // last of them is the one that stands below.
  std::stable_sort(flags_.begin(), flags_.end(),
                   [](const Flag& a, const Flag& b) { return a.row != b.row ? a.row < b.row : a.column < b.column; });
  // Of two records for one cell the later stands.
  std::vector<Flag> kept;
  kept.reserve(flags_.size());
  for (const Flag& flag : flags_) {
    if (!kept.empty() && kept.back().row == flag.row && kept.back().column == flag.column)
      kept.back() = flag;
    else
      kept.push_back(flag);
  }
  flags_ = std::move(kept);
}

Cell BiffFlags::find(std::uint64_t row, std::uint64_t column) const {
  auto at = std::lower_bound(flags_.begin(), flags_.end(), std::pair{row, column}, [](const Flag& f, const auto& key) {
    return f.row != key.first ? f.row < key.first : f.column < key.second;
  });
  if (at == flags_.end() || at->row != row || at->column != column) return Empty{};
  if (at->error) return error_of_code(at->value);
  return at->value != 0;
}

std::expected<BiffFlags, std::string> biff_flags(const std::filesystem::path& path, std::string_view sheet) {
  files::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(std::string("the file could not be found"));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(std::string("the file could not be read to its end"));
  CompoundFile file(fd.get(), static_cast<std::uint64_t>(info.st_size));
  ZARNU_PROPAGATE(file.load());
  auto stream = file.stream(u"Workbook", u"Book");
  ZARNU_PROPAGATE(stream);
  const std::string& s = *stream;

  // The globals give each sheet's name and offset in the stream.
  std::optional<std::uint32_t> offset;
  std::size_t at = 0;
  while (at + 4 <= s.size()) {
    const std::uint32_t type = u16(s, at), length = u16(s, at + 2);
    if (at + 4 + length > s.size()) return damaged();
    // The body holds a four-byte offset, two bytes of flags and then the name, so eight bytes are
    // the least that reach the name's count and flag. The first sheet that matches is kept.
    if (type == 0x0085 && length >= 8 && !offset && sheet_name(s, at + 4 + 6, length - 6) == sheet)
      offset = u32(s, at + 4);
    at += 4 + length;
    if (type == 0x000A) break;
  }
  BiffFlags flags;
  if (!offset) return flags;
  int depth = 0;
  // The offset counts from the start of the stream; one past its end leaves the loop unentered and
  // the flags empty.
  for (at = *offset; at + 4 <= s.size();) {
    const std::uint32_t type = u16(s, at), length = u16(s, at + 2);
    const std::size_t body = at + 4;
    if (body + length > s.size()) return damaged();
    at = body + length;
    // The sheet's own BOF raises depth to 1, and a chart's inside it to 2. The chart's EOF brings
    // it back to 1, and the sheet's EOF to 0, which ends the walk.
    if (type == 0x0809) ++depth;
    if (type == 0x000A && --depth <= 0) break;
    // Records of a chart or other substream inside the sheet are not its cells.
    if (depth != 1) continue;
    // A BOOLERR body is row, column, style, value and error flag, eight bytes in all.
    if (type == 0x0205 && length >= 8) {
      const std::uint32_t value = static_cast<unsigned char>(s[body + 6]);
      const bool error = s[body + 7] != 0;
      flags.add(u16(s, body), u16(s, body + 2), error, static_cast<std::uint8_t>(value));
    } else if (type == 0x0006 && length >= 14 && u16(s, body + 12) == 0xFFFF) {
      // A formula's cached result is the eight bytes from body + 6. 0xFFFF in its last two marks a
      // result that is no number; the first byte then gives the kind, 1 for a boolean and 2 for an
      // error, and the third its value.
      const std::uint32_t kind = static_cast<unsigned char>(s[body + 6]);
      const std::uint32_t value = static_cast<unsigned char>(s[body + 8]);
      if (kind == 1 || kind == 2)
        flags.add(u16(s, body), u16(s, body + 2), kind == 2, static_cast<std::uint8_t>(value));
    }
  }
  flags.finish();
  return flags;
}

}  // namespace zarnu::xlsx

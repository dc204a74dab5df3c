#include "xlsx/archive.hpp"

#include <isa-l/igzip_lib.h>

#include <optional>
#include <vector>

#include "text/propagate.hpp"
#include "xlsx/limits.hpp"

namespace zarnu::xlsx {
namespace {

std::string error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

}  // namespace

std::expected<std::unique_ptr<Archive>, Archive::OpenError> Archive::open(const std::filesystem::path& path) {
  int code = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!zip) return std::unexpected(OpenError{error_text(code), code == ZIP_ER_NOZIP});
  return std::unique_ptr<Archive>(new Archive(zip, path, std::make_shared<std::atomic<std::uint64_t>>(0)));
}

std::expected<std::unique_ptr<Archive>, Archive::OpenError> Archive::reopen() const {
  int code = 0;
  zip_t* zip = zip_open(path_.c_str(), ZIP_RDONLY, &code);
  if (!zip) return std::unexpected(OpenError{error_text(code), code == ZIP_ER_NOZIP});
  return std::unique_ptr<Archive>(new Archive(zip, path_, inflated_));
}

Archive::~Archive() {
  zip_discard(zip_);
}

std::uint64_t Archive::entries() const {
  zip_int64_t count = zip_get_num_entries(zip_, 0);
  return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

std::expected<std::uint64_t, std::string> Archive::declared_size(std::uint64_t index) const {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(zip_, index, 0, &stat) != 0) return std::unexpected(std::string(zip_strerror(zip_)));
  if (!(stat.valid & ZIP_STAT_SIZE)) return std::unexpected(std::string("an archive entry has no size"));
  return stat.size;
}

bool Archive::has(std::string_view name) const {
  return zip_name_locate(zip_, std::string(name).c_str(), 0) >= 0;
}

std::expected<void, std::string> Archive::read(std::string_view name, const Sink& sink) {
  const std::string key(name);
  zip_int64_t index = zip_name_locate(zip_, key.c_str(), 0);
  if (index < 0) return std::unexpected("the part " + key + " is missing");
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(zip_, static_cast<zip_uint64_t>(index), 0, &stat) != 0)
    return std::unexpected(std::string(zip_strerror(zip_)));
  if (!(stat.valid & ZIP_STAT_SIZE)) return std::unexpected(std::string("an archive entry has no size"));
  const bool raw = (stat.valid & ZIP_STAT_COMP_METHOD) && stat.comp_method == ZIP_CM_DEFLATE &&
                   (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method == ZIP_EM_NONE &&
                   (stat.valid & ZIP_STAT_CRC);
  zip_file_t* file = zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), raw ? ZIP_FL_COMPRESSED : 0);
  if (!file) return std::unexpected(std::string(zip_strerror(zip_)));
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> closer(file, zip_fclose);
  std::vector<char> buffer(1 << 20);
  std::uint64_t got = 0;
  // A reader that has all it needs stops the sink early; the rest is still inflated, unseen, so that the
  // entry's CRC is checked before anything it gave is trusted.
  std::optional<std::string> stopped;
  // Counts what an entry gave against its declared size and the workbook's budget, then hands it on.
  auto take = [&](std::string_view bytes) -> std::expected<void, std::string> {
    got += bytes.size();
    // Reading an entry again inflates nothing the workbook has not already been allowed.
    std::uint64_t& seen = seen_[static_cast<std::uint64_t>(index)];
    if (got > seen) {
      *inflated_ += got - seen;
      seen = got;
    }
    if (got > stat.size) return std::unexpected("the part " + key + " holds more than its declared size");
    if (inflated() > MAX_INFLATED_BYTES) return std::unexpected(std::string(EXPANDS_TOO_FAR));
    if (stopped) return {};
    if (auto given = sink(bytes); !given) stopped = std::move(given.error());
    return {};
  };
  auto finish = [&](std::expected<void, std::string> whole) -> std::expected<void, std::string> {
    if (!whole) return whole;
    if (stopped) return std::unexpected(std::move(*stopped));
    return {};
  };
  if (raw) return finish(inflate(*file, stat.size, stat.crc, buffer, got, take));
  for (;;) {
    // One byte more than is left of the declared size shows an entry that holds more.
    const std::uint64_t room = stat.size - got + 1;
    const std::uint64_t want = std::min<std::uint64_t>(buffer.size(), room);
    zip_int64_t n = zip_fread(file, buffer.data(), want);
    if (n < 0) return std::unexpected(std::string(zip_file_strerror(file)));
    if (n == 0) break;
    if (auto ok = take(std::string_view(buffer.data(), static_cast<std::size_t>(n))); !ok) return ok;
  }
  return finish({});
}

// Inflates a deflated entry read as it is stored, with a faster inflater than libzip's, checking
// what libzip would: the data is whole, and its CRC-32 is the one the archive records.
std::expected<void, std::string> Archive::inflate(zip_file_t& file, std::uint64_t declared, std::uint32_t crc,
                                                  std::vector<char>& out, const std::uint64_t& got, const Sink& take) {
  auto state = std::make_unique<inflate_state>();
  isal_inflate_init(state.get());
  state->crc_flag = ISAL_GZIP_NO_HDR;
  std::vector<std::uint8_t> in(1 << 18);
  bool input_over = false;
  while (state->block_state != ISAL_BLOCK_FINISH) {
    if (state->avail_in == 0 && !input_over) {
      zip_int64_t n = zip_fread(&file, in.data(), in.size());
      if (n < 0) return std::unexpected(std::string(zip_file_strerror(&file)));
      input_over = n == 0;
      state->next_in = in.data();
      state->avail_in = static_cast<std::uint32_t>(n);
    }
    // As with libzip's reads: one byte more than is left of the declared size shows an entry that
    // holds more.
    state->next_out = reinterpret_cast<std::uint8_t*>(out.data());
    state->avail_out = static_cast<std::uint32_t>(std::min<std::uint64_t>(out.size(), declared - got + 1));
    const std::uint32_t before_in = state->avail_in;
    if (isal_inflate(state.get()) != ISAL_DECOMP_OK) return std::unexpected(error_text(ZIP_ER_COMPRESSED_DATA));
    const std::size_t made = reinterpret_cast<char*>(state->next_out) - out.data();
    if (made > 0) {
      if (auto ok = take(std::string_view(out.data(), made)); !ok) return ok;
    } else if (state->avail_in == before_in && state->block_state != ISAL_BLOCK_FINISH) {
      // Nothing taken and nothing given: the input ran out before the data's last block.
      return std::unexpected(error_text(ZIP_ER_COMPRESSED_DATA));
    }
  }
  if (state->crc != crc) return std::unexpected(error_text(ZIP_ER_CRC));
  return {};
}

std::expected<std::string, std::string> Archive::read_all(std::string_view name) {
  std::string out;
  auto done = read(name, [&](std::string_view piece) -> std::expected<void, std::string> {
    out.append(piece);
    return {};
  });
  ZARNU_PROPAGATE(done);
  return out;
}

}  // namespace zarnu::xlsx

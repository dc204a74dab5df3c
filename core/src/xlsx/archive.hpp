#pragma once

#include <zip.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A workbook's ZIP archive, read entry by entry and never extracted to disk. Every byte inflated
// counts against one budget for the whole workbook, and no entry is read past the size its
// header declares, so a lying header cannot expand beyond the limits the check passed.
namespace zarnu::xlsx {

class Archive {
 public:
  // Opens the archive at path; the error is libzip's text. not_zip tells a file that is no ZIP
  // archive at all from a damaged one.
  struct OpenError {
    std::string text;
    bool not_zip = false;
  };
  static std::expected<std::unique_ptr<Archive>, OpenError> open(const std::filesystem::path& path);
  // The same file opened again, for reading another entry on another thread; both count their
  // inflated bytes against the one budget.
  std::expected<std::unique_ptr<Archive>, OpenError> reopen() const;
  ~Archive();
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  std::uint64_t entries() const;
  // An entry's declared uncompressed size, or libzip's error.
  std::expected<std::uint64_t, std::string> declared_size(std::uint64_t index) const;
  bool has(std::string_view name) const;

  // Hands the entry's bytes to sink in pieces as they are inflated; sink may stop the read by
  // returning an error, which is passed on. A missing entry is an error.
  using Sink = std::function<std::expected<void, std::string>(std::string_view)>;
  std::expected<void, std::string> read(std::string_view name, const Sink& sink);
  // The whole entry as one text, for the small parts of a workbook.
  std::expected<std::string, std::string> read_all(std::string_view name);

  // Bytes inflated so far over all entries, each entry counted once however often it is read;
  // safe to ask from another thread while an entry is read.
  std::uint64_t inflated() const { return inflated_->load(std::memory_order_relaxed); }

 private:
  std::expected<void, std::string> inflate(zip_file_t& file, std::uint64_t declared, std::uint32_t crc,
                                           std::vector<char>& out, const std::uint64_t& got, const Sink& take);
  Archive(zip_t* zip, std::filesystem::path path, std::shared_ptr<std::atomic<std::uint64_t>> inflated)
      : zip_(zip), path_(std::move(path)), inflated_(std::move(inflated)) {}
  zip_t* zip_;
  std::filesystem::path path_;
  std::shared_ptr<std::atomic<std::uint64_t>> inflated_;
  std::map<std::uint64_t, std::uint64_t> seen_;
};

}  // namespace zarnu::xlsx

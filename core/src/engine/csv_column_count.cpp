/*
 * Guesses how many columns a text file has by counting commas, tabs, semicolons and bars outside
 * double quotes on its first line. csv_column_count rules out compressed and Parquet files, sends
 * the rest through first_line_tally, and returns the largest tally plus one. The counting sits in
 * an accumulator fed chunk by chunk, so a line longer than the read buffer counts the same as one
 * held in memory.
 */
#include "engine/csv_column_count.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/source_kind.hpp"

namespace zarnu::engine {

char DelimiterTally::delimiter() const {
  std::size_t best = 0;
  for (std::size_t i = 1; i < counts.size(); ++i)
    if (counts[i] > counts[best]) best = i;
  return kDelimiters[best];
}

std::uint64_t DelimiterTally::largest() const {
  return *std::ranges::max_element(counts);
}

namespace {

// Carries the quoted flag across buffer boundaries of one line.
struct LineTallier {
  DelimiterTally tally;
  bool quoted = false;

  void feed(std::string_view bytes) {
    for (char c : bytes) {
      // A doubled quote inside a quoted field flips the flag twice and so leaves it unchanged.
      if (c == '"') {
        quoted = !quoted;
      } else if (!quoted) {
        switch (c) {
          case ',':
            ++tally.counts[0];
            break;
          case '\t':
            ++tally.counts[1];
            break;
          case ';':
            ++tally.counts[2];
            break;
          case '|':
            ++tally.counts[3];
            break;
          default:
            break;
        }
      }
    }
  }
};

}  // namespace

DelimiterTally tally_line(std::string_view line) {
  LineTallier tallier;
  tallier.feed(line);
  return tallier.tally;
}

std::optional<DelimiterTally> first_line_tally(const std::filesystem::path& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return std::nullopt;
  return first_line_tally(file.get());
}

std::optional<DelimiterTally> first_line_tally(std::FILE* file) {
  LineTallier tallier;
  char buffer[8192];
  bool any = false;
  for (;;) {
    std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
    if (got == 0) {
      if (std::ferror(file)) return std::nullopt;
      break;
    }
    any = true;
    std::string_view chunk(buffer, got);
    // The search ignores quoting, so a line feed inside quotes ends the line too.
    if (auto lf = chunk.find('\n'); lf != std::string_view::npos) {
      tallier.feed(chunk.substr(0, lf + 1));
      break;
    }
    tallier.feed(chunk);
  }
  if (!any) return std::nullopt;
  return tallier.tally;
}

std::optional<std::uint64_t> csv_column_count(const std::filesystem::path& path) {
  if (is_compressed(path) || is_parquet(path)) return std::nullopt;
  auto tally = first_line_tally(path);
  if (!tally) return std::nullopt;
  // For a;b;c,d the 2 semicolons beat the 1 comma, giving 3; a line without delimiters gives 1.
  return tally->largest() + 1;
}

}  // namespace zarnu::engine

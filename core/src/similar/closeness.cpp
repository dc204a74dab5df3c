/*
 * Stores fingerprints with per-bucket character counts, scores pairs of them, and splits long
 * loops over threads. A pair goes through the cheap count test first and reaches Jaro-Winkler only
 * if that test passes. The loops take chunks from a shared counter, so fast threads simply take
 * more of them.
 */
#include "similar/closeness.hpp"

#include <algorithm>
#include <mutex>
#include <thread>

#include "similar/jaro_winkler.hpp"
#include "text/utf8.hpp"

namespace zarnu::similar {

namespace {

// Letters a to z apart, digits together, the space, and other characters spread over the last four.
std::size_t bucket(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= '0' && c <= '9') return 26;
  if (c == ' ') return 27;
  // Keeps the result within 28 to 31; U+00E9, which is 233, gives 233 % 4 = 1 and so bucket 29.
  return 28 + c % 4;
}

}  // namespace

std::size_t Prints::add(std::string_view fingerprint) {
  const std::size_t i = start_.size();
  start_.push_back(chars_.size());
  Counts counts{};
  bool counted = true;
  for (std::size_t at = 0; at < fingerprint.size();) {
    const text::Char c = text::decode(fingerprint, at);
    chars_.push_back(c.code);
    std::uint8_t& n = counts.n[bucket(c.code)];
    // One more would wrap the byte to 0 and understate the shared count, which could drop a close
    // pair; the fingerprint is marked uncounted instead.
    if (n == 255)
      counted = false;
    else
      ++n;
    at += c.size;
  }
  length_.push_back(static_cast<std::uint32_t>(chars_.size() - start_[i]));
  counts_.push_back(counts);
  counted_.push_back(counted);
  return i;
}

std::optional<double> close(const Prints& a, std::size_t i, const Prints& b, std::size_t j) {
  if (!may_be_close(a, i, b, j)) return std::nullopt;
  const double score = jaro_winkler(a.chars(i), b.chars(j));
  if (score < CLOSE_SCORE) return std::nullopt;
  return score;
}

void spread(std::size_t n, std::size_t chunk, const Watch& watch,
            const std::function<void(std::size_t, std::size_t)>& work) {
  if (n == 0) return;
  chunk = std::max<std::size_t>(chunk, 1);
  // Rounds up: 1000 items in chunks of 256 make 1255 / 256 = 4 chunks.
  const std::size_t chunks = (n + chunk - 1) / chunk;
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t workers = std::min(cores, chunks);
  std::atomic<std::size_t> next{0}, done{0};
  auto run = [&](bool caller) {
    while (!watch.stopped()) {
      const std::size_t begin = next.fetch_add(chunk);
      if (begin >= n) break;
      const std::size_t end = std::min(n, begin + chunk);
      work(begin, end);
      const std::size_t finished = done.fetch_add(end - begin) + (end - begin);
      if (caller && watch.progress) watch.progress(static_cast<std::uint32_t>(finished * 100 / n));
    }
  };
  // Declared after the counters and run, so the joining destructors finish before anything the
  // helpers use goes away.
  std::vector<std::jthread> helpers;
  for (std::size_t w = 1; w < workers; ++w) helpers.emplace_back([&] { run(false); });
  run(true);
}

}  // namespace zarnu::similar

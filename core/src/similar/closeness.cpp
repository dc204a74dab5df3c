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
    std::uint8_t& n = counts[bucket(c.code)];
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

bool may_be_close(const Prints& a, std::size_t i, const Prints& b, std::size_t j) {
  const std::uint64_t la = a.length_[i], lb = b.length_[j];
  if (la < CLOSE_LENGTH || lb < CLOSE_LENGTH || (la > lb ? la - lb : lb - la) > LENGTH_SPREAD) return false;
  if (!a.counted_[i] || !b.counted_[j]) return true;
  const Prints::Counts& x = a.counts_[i];
  const Prints::Counts& y = b.counts_[j];
  std::uint64_t shared = 0;
  for (std::size_t k = 0; k < Prints::BUCKETS; ++k) shared += std::min(x[k], y[k]);
  return may_reach(shared, la, lb);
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
  std::vector<std::jthread> helpers;
  for (std::size_t w = 1; w < workers; ++w) helpers.emplace_back([&] { run(false); });
  run(true);
}

}  // namespace zarnu::similar

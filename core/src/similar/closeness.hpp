#pragma once

// The closeness rule that the grouping, the matching between files and the near-duplicate rows share: two
// fingerprints of at least 5 characters each, lengths within 2 of each other, Jaro-Winkler at least 0.94. A pair
// is scored only when it can pass: Jaro-Winkler 0.94 needs Jaro 0.9 (the prefix bonus adds at most 0.4 of the
// rest), so m/la + m/lb >= 1.7 with m at most the characters the two share, counted with repeats. The shared
// count is taken per bucket of characters, which can only overstate it, so no close pair is ever skipped.
//
// The searches run over the machine's cores (`spread`), give up when their stop flag is set and report their
// progress on the calling thread.

#include <array>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarnu::similar {

inline constexpr std::size_t CLOSE_LENGTH = 5;
inline constexpr std::size_t LENGTH_SPREAD = 2;
inline constexpr double CLOSE_SCORE = 0.94;

// Whether fingerprints of these lengths sharing at most `shared` characters may reach CLOSE_SCORE.
constexpr bool may_reach(std::uint64_t shared, std::uint64_t la, std::uint64_t lb) {
  return 10 * shared * (la + lb) >= 17 * la * lb;
}

class Prints;
inline bool may_be_close(const Prints& a, std::size_t i, const Prints& b, std::size_t j);
// Jaro-Winkler of a's i against b's j, when the pair passes the closeness rule.
std::optional<double> close(const Prints& a, std::size_t i, const Prints& b, std::size_t j);

// Fingerprints laid out for many comparisons: their characters in one buffer, and per fingerprint the count of
// its characters in each bucket.
class Prints {
 public:
  std::size_t add(std::string_view fingerprint);
  std::size_t size() const { return start_.size(); }
  std::u32string_view chars(std::size_t i) const { return {chars_.data() + start_[i], length_[i]}; }
  std::size_t length(std::size_t i) const { return length_[i]; }
  // The first character; 0 for an empty fingerprint.
  char32_t first(std::size_t i) const { return length_[i] == 0 ? 0 : chars_[start_[i]]; }
  // Jaro-Winkler of i against j, when the pair passes the closeness rule.
  std::optional<double> close(std::size_t i, std::size_t j) const { return similar::close(*this, i, *this, j); }

  // Whether a's i and b's j may pass, judged by lengths and shared characters alone.
  friend inline bool may_be_close(const Prints& a, std::size_t i, const Prints& b, std::size_t j);
  friend std::optional<double> close(const Prints& a, std::size_t i, const Prints& b, std::size_t j);

 private:
  static constexpr std::size_t BUCKETS = 32;
  struct alignas(16) Counts {
    std::array<std::uint8_t, BUCKETS> n{};
  };
  std::vector<char32_t> chars_;
  std::vector<std::size_t> start_;
  std::vector<std::uint32_t> length_;
  std::vector<Counts> counts_;
  std::vector<std::uint8_t> counted_;  // 0 when a bucket overflowed: the pair is then always scored
};

// Inline, as the searches run it on every pair of a neighbourhood.
inline bool may_be_close(const Prints& a, std::size_t i, const Prints& b, std::size_t j) {
  const std::uint64_t la = a.length_[i], lb = b.length_[j];
  if (la < CLOSE_LENGTH || lb < CLOSE_LENGTH || (la > lb ? la - lb : lb - la) > LENGTH_SPREAD) return false;
  if (!a.counted_[i] || !b.counted_[j]) return true;
  const std::uint8_t* x = a.counts_[i].n.data();
  const std::uint8_t* y = b.counts_[j].n.data();
  std::uint64_t shared = 0;
#if defined(__SSE2__)
  static_assert(Prints::BUCKETS == 32);
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = _mm_min_epu8(_mm_load_si128(reinterpret_cast<const __m128i*>(x)),
                                   _mm_load_si128(reinterpret_cast<const __m128i*>(y)));
  const __m128i high = _mm_min_epu8(_mm_load_si128(reinterpret_cast<const __m128i*>(x + 16)),
                                    _mm_load_si128(reinterpret_cast<const __m128i*>(y + 16)));
  const __m128i sums = _mm_add_epi64(_mm_sad_epu8(low, zero), _mm_sad_epu8(high, zero));
  shared = static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
           static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
#else
  for (std::size_t k = 0; k < Prints::BUCKETS; ++k) shared += x[k] < y[k] ? x[k] : y[k];
#endif
  return may_reach(shared, la, lb);
}

// How a long search is watched: a stop flag read by every worker, and the percentage done, told on the calling
// thread only.
struct Watch {
  const std::atomic<bool>* stop = nullptr;
  std::function<void(std::uint32_t percent)> progress;
  bool stopped() const { return stop && stop->load(std::memory_order_relaxed); }
};

// Runs work(begin, end) over [0, n) in chunks, on up to the machine's cores, until done or stopped.
void spread(std::size_t n, std::size_t chunk, const Watch& watch,
            const std::function<void(std::size_t begin, std::size_t end)>& work);

}  // namespace zarnu::similar

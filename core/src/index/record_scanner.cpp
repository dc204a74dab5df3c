#include "index/record_scanner.hpp"

#include <bit>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zarnu::index {

namespace {

struct Masks {
  std::uint64_t quote;
  std::uint64_t end;
  std::uint64_t delim;
};

// Bit i of the result is the parity of the set bits 0..i: 1 from an opening quote up to
// the byte before its closing quote.
inline std::uint64_t prefix_xor(std::uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

#if defined(__x86_64__)
__attribute__((target("pclmul,sse2"))) inline std::uint64_t prefix_xor_clmul(std::uint64_t x) {
  __m128i all = _mm_set1_epi8(static_cast<char>(0xFF));
  return static_cast<std::uint64_t>(
      _mm_cvtsi128_si64(_mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<long long>(x)), all, 0)));
}

struct Sse2Classify {
  static constexpr bool kPopcount = false;
  __m128i quote, lf, cr, delim;
  explicit Sse2Classify(char d)
      : quote(_mm_set1_epi8('"')), lf(_mm_set1_epi8('\n')), cr(_mm_set1_epi8('\r')), delim(_mm_set1_epi8(d)) {}
  static std::uint64_t parity(std::uint64_t x) { return prefix_xor(x); }
  Masks operator()(const char* p) const {
    Masks m{0, 0, 0};
    for (int i = 0; i < 4; ++i) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
      auto bits = [](__m128i x) {
        return static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(x)));
      };
      m.quote |= bits(_mm_cmpeq_epi8(v, quote)) << (16 * i);
      m.end |= bits(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))) << (16 * i);
      m.delim |= bits(_mm_cmpeq_epi8(v, delim)) << (16 * i);
    }
    return m;
  }
};

struct Avx2Classify {
  static constexpr bool kPopcount = true;
  __m256i quote, lf, cr, delim;
  __attribute__((target("avx2"))) explicit Avx2Classify(char d)
      : quote(_mm256_set1_epi8('"')),
        lf(_mm256_set1_epi8('\n')),
        cr(_mm256_set1_epi8('\r')),
        delim(_mm256_set1_epi8(d)) {}
  __attribute__((target("pclmul"))) static std::uint64_t parity(std::uint64_t x) { return prefix_xor_clmul(x); }
  __attribute__((target("avx2"))) static std::uint64_t bits(__m256i a, __m256i b) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(a))) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(b))) << 32;
  }
  __attribute__((target("avx2"))) Masks operator()(const char* p) const {
    __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    Masks m;
    m.quote = bits(_mm256_cmpeq_epi8(lo, quote), _mm256_cmpeq_epi8(hi, quote));
    m.end = bits(_mm256_or_si256(_mm256_cmpeq_epi8(lo, lf), _mm256_cmpeq_epi8(lo, cr)),
                 _mm256_or_si256(_mm256_cmpeq_epi8(hi, lf), _mm256_cmpeq_epi8(hi, cr)));
    m.delim = bits(_mm256_cmpeq_epi8(lo, delim), _mm256_cmpeq_epi8(hi, delim));
    return m;
  }
};

struct Avx512Classify {
  static constexpr bool kPopcount = true;
  __m512i quote, lf, cr, delim;
  __attribute__((target("avx512f,avx512bw"))) explicit Avx512Classify(char d)
      : quote(_mm512_set1_epi8('"')),
        lf(_mm512_set1_epi8('\n')),
        cr(_mm512_set1_epi8('\r')),
        delim(_mm512_set1_epi8(d)) {}
  __attribute__((target("pclmul"))) static std::uint64_t parity(std::uint64_t x) { return prefix_xor_clmul(x); }
  __attribute__((target("avx512f,avx512bw"))) Masks operator()(const char* p) const {
    __m512i v = _mm512_loadu_si512(p);
    return {_mm512_cmpeq_epi8_mask(v, quote), _mm512_cmpeq_epi8_mask(v, lf) | _mm512_cmpeq_epi8_mask(v, cr),
            _mm512_cmpeq_epi8_mask(v, delim)};
  }
};
#endif

}  // namespace

// Quote parity alone decides quoting as long as every quote that opens a quoted stretch
// stands at the start of a field (or is the second of a doubled quote). A quote that parity
// would take as opening anywhere else is a stray inside an unquoted field: it and every
// other quote up to that field's end are ordinary bytes, so they leave the quote mask and
// parity is taken again. Fields before the lowest stray are classified rightly, so each
// pass settles at least one field; blocks without strays take one pass.
template <class Classify>
std::size_t scan_blocks(RecordScanner& s, const char* bytes, std::size_t blocks, std::uint32_t* ends) {
  Classify classify(s.delimiter_);
  std::size_t k = 0;
  std::uint64_t inside = s.inside_, after_end = s.after_end_, after_delim = s.after_delim_,
                after_close = s.after_close_;
  for (std::size_t b = 0; b < blocks; ++b) {
    const char* p = bytes + b * 64;
    const auto base = static_cast<std::uint32_t>(b * 64);
    Masks m = classify(p);
    const std::uint64_t carried = after_end | after_delim | after_close;
    // Outside quotes, nothing can open before the first quote that follows a delimiter or line
    // end: every quote below it is an ordinary byte. Inch marks in an unquoted file thus cost
    // no extra pass.
    const std::uint64_t at_start = m.quote & (((m.delim | m.end) << 1) | carried);
    m.quote &= ~((at_start & (~at_start + 1)) - 1) | inside;
    std::uint64_t in = Classify::parity(m.quote) ^ inside;
    for (;;) {
      const std::uint64_t opening = m.quote & in;
      const std::uint64_t allowed = (m.delim | m.end | m.quote) & ~in;
      const std::uint64_t stray = opening & ~((allowed << 1) | carried);
      if (!stray) [[likely]]
        break;
      const std::uint64_t first = stray & (~stray + 1);
      // The field's end: the next delimiter or line end, which no quote of this field can hide.
      const std::uint64_t stops = (m.delim | m.end) & ~(first | (first - 1));
      const std::uint64_t stop = stops & (~stops + 1);
      const std::uint64_t field = stop ? stop - first : ~first + 1;
      m.quote &= ~field;
      in = Classify::parity(m.quote) ^ inside;
    }
    const std::uint64_t unquoted_end = m.end & ~in;
    std::uint64_t record_ends = unquoted_end & ~((unquoted_end << 1) | after_end);
    if constexpr (Classify::kPopcount) {
      // Four offsets are written whatever the count (the slack is in `ends`), so the
      // common case costs no unpredictable branch.
      const auto found = static_cast<std::size_t>(std::popcount(record_ends));
      std::uint32_t* out = ends + k;
      for (int j = 0; j < 4; ++j) {
        out[j] = base + static_cast<std::uint32_t>(std::countr_zero(record_ends));
        record_ends &= record_ends - 1;
      }
      if (found > 4) [[unlikely]] {
        for (std::size_t j = 4; j < found; ++j) {
          out[j] = base + static_cast<std::uint32_t>(std::countr_zero(record_ends));
          record_ends &= record_ends - 1;
        }
      }
      k += found;
    } else {
      while (record_ends) {
        ends[k++] = base + static_cast<std::uint32_t>(__builtin_ctzll(record_ends));
        record_ends &= record_ends - 1;
      }
    }
    after_end = unquoted_end >> 63;
    after_delim = (m.delim & ~in) >> 63;
    after_close = (m.quote & ~in) >> 63;
    inside = static_cast<std::uint64_t>(static_cast<std::int64_t>(in) >> 63);
  }
  s.inside_ = inside, s.after_end_ = after_end, s.after_delim_ = after_delim, s.after_close_ = after_close;
  return k;
}

namespace {

#if defined(__x86_64__)
__attribute__((flatten)) std::size_t scan_sse2(RecordScanner& s, const char* bytes, std::size_t blocks,
                                               std::uint32_t* ends) {
  return scan_blocks<Sse2Classify>(s, bytes, blocks, ends);
}

__attribute__((target("avx2,bmi,pclmul,popcnt"), flatten)) std::size_t scan_avx2(RecordScanner& s, const char* bytes,
                                                                                 std::size_t blocks,
                                                                                 std::uint32_t* ends) {
  return scan_blocks<Avx2Classify>(s, bytes, blocks, ends);
}

__attribute__((target("avx512f,avx512bw,avx2,bmi,pclmul,popcnt"), flatten)) std::size_t scan_avx512(
    RecordScanner& s, const char* bytes, std::size_t blocks, std::uint32_t* ends) {
  return scan_blocks<Avx512Classify>(s, bytes, blocks, ends);
}

bool supports_here(Kernel kernel) {
  switch (kernel) {
    case Kernel::Scalar:
    case Kernel::Sse2:
      return true;
    case Kernel::Avx2:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("pclmul") &&
             __builtin_cpu_supports("popcnt");
    case Kernel::Avx512:
      return supports_here(Kernel::Avx2) && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  }
  return false;
}
#endif

}  // namespace

bool kernel_supported(Kernel kernel) {
#if defined(__x86_64__)
  return supports_here(kernel);
#else
  return kernel == Kernel::Scalar;
#endif
}

Kernel best_kernel() {
#if defined(__x86_64__)
  static const Kernel kernel = supports_here(Kernel::Avx512) ? Kernel::Avx512
                               : supports_here(Kernel::Avx2) ? Kernel::Avx2
                                                             : Kernel::Sse2;
  return kernel;
#else
  return Kernel::Scalar;
#endif
}

RecordScanner::RecordScanner(char delimiter, Kernel kernel) : delimiter_(delimiter), kernel_(kernel) {
#if defined(__x86_64__)
  if (!supports_here(kernel_)) kernel_ = best_kernel();
#else
  kernel_ = Kernel::Scalar;
#endif
}

ScanState RecordScanner::state() const {
  if (inside_) return ScanState::Quoted;
  if (after_end_) return ScanState::RecordStart;
  if (after_delim_) return ScanState::FieldStart;
  if (after_close_) return ScanState::QuoteInQuoted;
  return ScanState::Unquoted;
}

void RecordScanner::set_state(ScanState state) {
  inside_ = state == ScanState::Quoted ? ~std::uint64_t{0} : 0;
  after_end_ = state == ScanState::RecordStart;
  after_delim_ = state == ScanState::FieldStart;
  after_close_ = state == ScanState::QuoteInQuoted;
}

std::size_t RecordScanner::scan_scalar(const char* bytes, std::size_t len, std::uint32_t first, std::uint32_t* ends) {
  ScanState st = state();
  std::size_t k = 0;
  const char delim = delimiter_;
  std::size_t i = 0;
  // Only record ends matter here: field values and field ends are the reader's business.
  struct {
    std::uint32_t* ends;
    std::size_t& k;
    const std::uint32_t& first;
    const std::size_t& i;
    void keep(char) {}
    void end_field() {}
    void end_record() { ends[k++] = first + static_cast<std::uint32_t>(i); }
  } on{ends, k, first, i};
  for (; i < len; ++i) st = csv_step(st, bytes[i], delim, on);
  set_state(st);
  return k;
}

std::size_t RecordScanner::scan(const char* bytes, std::size_t len, std::uint32_t* ends) {
  std::size_t k = 0;
  std::size_t blocks = kernel_ == Kernel::Scalar ? 0 : len / 64;
#if defined(__x86_64__)
  if (blocks) {
    switch (kernel_) {
      case Kernel::Avx512:
        k = scan_avx512(*this, bytes, blocks, ends);
        break;
      case Kernel::Avx2:
        k = scan_avx2(*this, bytes, blocks, ends);
        break;
      default:
        k = scan_sse2(*this, bytes, blocks, ends);
        break;
    }
  }
#endif
  std::size_t done = blocks * 64;
  k += scan_scalar(bytes + done, len - done, static_cast<std::uint32_t>(done), ends + k);
  return k;
}

}  // namespace zarnu::index

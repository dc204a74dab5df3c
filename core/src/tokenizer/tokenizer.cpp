// Encoding and decoding: added tokens of the plain kind, NFC, the split regex, the byte map, then merges by
// lowest rank.
#include "tokenizer/tokenizer.hpp"

#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <limits>
#include <mutex>

#include "text/utf8.hpp"
#include "tokenizer/byte_map.hpp"
#include "tokenizer/data.hpp"

namespace zarnu::tokenizer {

namespace {

// Bound on cached pieces; encode_piece empties the whole cache when it is reached, so no order of
// use is tracked.
constexpr std::size_t CACHE_LIMIT = 1u << 16;
// Stands for "no mergeable pair". Ranks are compared with a strict less-than, so an entry with
// this very value would never merge.
constexpr std::uint32_t NO_RANK = std::numeric_limits<std::uint32_t>::max();

// Falls back to the input unchanged when ICU reports a failure, so encoding goes on with
// unnormalized text. Text already in NFC is returned as it came, without a conversion back from
// UTF-16.
std::string nfc(std::string_view s) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* norm = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(s);
  const icu::UnicodeString in = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  if (norm->isNormalized(in, status) && U_SUCCESS(status)) return std::string(s);
  // A failed check above leaves an error in status, and ICU calls do nothing when handed one, so
  // it is cleared before normalizing.
  status = U_ZERO_ERROR;
  const icu::UnicodeString out = norm->normalize(in, status);
  if (U_FAILURE(status)) return std::string(s);
  std::string bytes;
  out.toUTF8String(bytes);
  return bytes;
}

// The merged symbols of one piece, each a token text.
std::vector<std::string> merge(const Tokenizer::Data& d, std::string_view piece) {
  // Starts with one symbol per byte and joins the lowest-ranked pair in rounds. With "a b" ranked
  // 0 and "ab ab" ranked 5, a b a b becomes ab ab, then abab. Each round shortens the list, so n
  // bytes take at most n - 1 rounds.
  std::vector<std::string> symbols;
  const auto& chars = byte_chars();
  for (unsigned char b : piece) symbols.push_back(chars[b]);
  std::string key;
  while (symbols.size() > 1) {
    std::uint32_t best = NO_RANK;
    for (std::size_t i = 0; i + 1 < symbols.size(); ++i) {
      // Ranks are keyed by the left symbol, a space and the right symbol; key is reused to spare
      // an allocation per pair.
      key.assign(symbols[i]).append(" ").append(symbols[i + 1]);
      if (auto it = d.ranks.find(key); it != d.ranks.end() && it->second < best) best = it->second;
    }
    if (best == NO_RANK) break;
    // Every occurrence of the best pair, left to right, as a queue by rank and position would take them.
    std::vector<std::string> next;
    next.reserve(symbols.size());
    for (std::size_t i = 0; i < symbols.size(); ++i) {
      if (i + 1 < symbols.size()) {
        key.assign(symbols[i]).append(" ").append(symbols[i + 1]);
        if (auto it = d.ranks.find(key); it != d.ranks.end() && it->second == best) {
          next.push_back(symbols[i] + symbols[i + 1]);
          // Skips the right half, which is now used up, so pairs never overlap: a a a with "a a"
          // best gives aa a.
          ++i;
          continue;
        }
      }
      // Moving is fine here because later steps look only at higher indexes.
      next.push_back(std::move(symbols[i]));
    }
    symbols = std::move(next);
  }
  return symbols;
}

void encode_piece(Tokenizer::Data& d, std::string_view piece, std::vector<std::uint32_t>& out) {
  {
    // The lock covers the lookup only and is released before the merging, which is the slow part.
    std::lock_guard lock(d.cache_mutex);
    if (auto it = d.cache.find(std::string(piece)); it != d.cache.end()) {
      out.insert(out.end(), it->second.begin(), it->second.end());
      return;
    }
  }
  std::vector<std::uint32_t> ids;
  const std::string whole = map_bytes(piece);
  // With ignore_merges set, a piece that is a plain token as a whole takes that id directly; a
  // match of another kind still goes through the merges.
  if (auto it = d.vocab.find(whole); d.ignore_merges && it != d.vocab.end() && d.kinds[it->second] == Kind::plain) {
    ids.push_back(it->second);
  } else {
    for (const std::string& symbol : merge(d, piece)) {
      if (auto found = d.vocab.find(symbol); found != d.vocab.end()) {
        ids.push_back(found->second);
        continue;
      }
      // A symbol the vocabulary lacks falls back to its single bytes, those it has.
      for (std::size_t at = 0; at < symbol.size();) {
        // At least one byte is taken, so the loop advances even if the length comes back as 0.
        const std::size_t n = std::max<std::size_t>(1, text::sequence_length(symbol, at));
        if (auto one = d.vocab.find(symbol.substr(at, n)); one != d.vocab.end()) ids.push_back(one->second);
        at += n;
      }
    }
  }
  // The ids are copied out before the cache entry below takes them by move.
  out.insert(out.end(), ids.begin(), ids.end());
  std::lock_guard lock(d.cache_mutex);
  if (d.cache.size() >= CACHE_LIMIT) d.cache.clear();
  // If the piece was stored in the meantime, emplace keeps the existing entry.
  d.cache.emplace(std::string(piece), std::move(ids));
}

void encode_plain(Tokenizer::Data& d, std::string_view segment, std::vector<std::uint32_t>& out) {
  if (segment.empty()) return;
  const std::string text = d.nfc ? nfc(segment) : std::string(segment);
  const icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  UErrorCode status = U_ZERO_ERROR;
  // The matcher refers to u without copying it, so u has to be declared first and stay unchanged
  // while m lives.
  std::unique_ptr<icu::RegexMatcher> m(d.split->matcher(u, status));
  if (U_FAILURE(status)) return;
  std::string piece;
  // Offsets count UTF-16 units of u, not bytes of text. Empty ranges are dropped, so adjacent
  // matches produce no empty piece between them.
  auto emit = [&](int32_t from, int32_t to) {
    if (from >= to) return;
    piece.clear();
    u.tempSubStringBetween(from, to).toUTF8String(piece);
    encode_piece(d, piece, out);
  };
  int32_t last = 0;
  while (m->find(status) && U_SUCCESS(status)) {
    const int32_t start = m->start(status), end = m->end(status);
    // last stays put, so the surrounding text still goes out with the next gap or the tail.
    if (end == start) continue;  // an empty match splits nothing
    // Text between matches is a piece of its own. One match at 2 to 5 in a text of 7 units gives
    // the pieces 0-2, 2-5 and 5-7.
    emit(last, start);
    emit(start, end);
    last = end;
  }
  // The tail after the last match, or the whole text when nothing matched.
  emit(last, u.length());
}

}  // namespace

Tokenizer::Tokenizer(std::unique_ptr<Data> data) : data_(std::move(data)) {}
Tokenizer::Tokenizer(Tokenizer&&) noexcept = default;
Tokenizer& Tokenizer::operator=(Tokenizer&&) noexcept = default;
// Defaulted here rather than in the header, because unique_ptr can delete Data only where its full
// definition is known.
Tokenizer::~Tokenizer() = default;

std::vector<std::uint32_t> Tokenizer::encode(std::string_view text) const {
  std::vector<std::uint32_t> out;
  // Added tokens of the plain kind stand for themselves wherever they occur, leftmost and longest first.
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t best = std::string_view::npos;
    const std::string* found = nullptr;
    for (const std::string& added : data_->added_plain) {
      const std::size_t at = text.find(added, from);
      // On equal positions the earlier list entry stays, so the longest text wins only if
      // added_plain lists longer ones first. A text not found gives npos, which is never below
      // best.
      if (at < best) {
        best = at;
        found = &added;
      }
    }
    if (!found) break;
    encode_plain(*data_, text.substr(from, best - from), out);
    out.push_back(data_->vocab.at(*found));
    // Continues behind the match; this relies on the added texts not being empty.
    from = best + found->size();
  }
  encode_plain(*data_, text.substr(from), out);
  return out;
}

std::string Tokenizer::decode(std::span<const std::uint32_t> ids) const {
  std::string bytes;
  for (std::uint32_t id : ids) {
    if (id >= data_->kinds.size()) continue;
    switch (data_->kinds[id]) {
      case Kind::none:
      case Kind::special:
        continue;
      case Kind::added:
        bytes += data_->texts[id];
        continue;
      case Kind::plain:
        // A token holding a character that stands for no byte is its text as it stands.
        if (auto raw = unmap(data_->texts[id])) bytes += *raw;
        else bytes += data_->texts[id];
    }
  }
  // Repaired only once all bytes are joined, since one character may be spread over several
  // tokens: C3 from one and A9 from the next make é.
  return text::lossy_utf8(bytes);
}

std::optional<std::uint32_t> Tokenizer::id_of(std::string_view token) const {
  auto it = data_->vocab.find(std::string(token));
  if (it == data_->vocab.end()) return std::nullopt;
  return it->second;
}

std::uint32_t Tokenizer::max_id() const {
  return data_->max_id;
}

}  // namespace zarnu::tokenizer

/*
 * Guesses what kind of personal data a column holds from its name and sample cells, and tells
 * whether a name matches the GDPR or HIPAA word lists. detect_named_column measures, for each
 * candidate kind, the share of non-blank samples that pass its test, then returns the first
 * candidate in list order that is strong enough. The column's name decides whether the date and
 * person-name candidates join the list.
 */
#include "redact/column_kind.hpp"

#include <algorithm>
#include <vector>

#include "compliance/identifiers.hpp"
#include "text/space.hpp"
#include "text/utf8.hpp"

namespace zarnu::redact {

namespace {

// Plain substring search with no word boundaries, so a table word also counts inside a longer word
// of the normalised name.
template <std::size_t N>
bool contains_any(std::string_view normalised, const std::array<std::string_view, N>& table) {
  return std::any_of(table.begin(), table.end(),
                     [&](std::string_view word) { return normalised.find(word) != std::string_view::npos; });
}

bool only_letters_digits_spaces(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return c == ' ' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
}

bool two_words_or_more(std::string_view trimmed) {
  for (std::size_t at = 0; at < trimmed.size();) {
    const text::Char c = text::decode(trimmed, at);
    if (text::is_space(c.code)) return true;  // trimmed, so a word stands on either side
    at += c.size;
  }
  return false;
}

struct Candidate {
  PiiKind kind;
  double rate;
};

bool wins_on_one(PiiKind kind) {
  return kind == PiiKind::email || kind == PiiKind::credit_card || kind == PiiKind::ssn || kind == PiiKind::iban;
}

}  // namespace

bool is_gdpr_column(std::string_view name) {
  return contains_any(normalise(name), GDPR_WORDS);
}

bool is_hipaa_column(std::string_view name) {
  return contains_any(normalise(name), HIPAA_WORDS);
}

std::optional<PiiKind> detect_named_column(std::string_view name, std::span<const std::string> samples) {
  // Blank samples are dropped and do not dilute the shares: with 10 samples of which 4 are blank,
  // 3 hits give 3 / 6 = 0.5.
  std::vector<std::string_view> kept;
  kept.reserve(samples.size());
  for (const auto& sample : samples) {
    const std::string_view trimmed = text::trim_space(sample);
    if (!trimmed.empty()) kept.push_back(trimmed);
  }
  // Also keeps share from dividing by zero.
  if (kept.empty()) return std::nullopt;
  const double n = static_cast<double>(kept.size());
  auto share = [&](auto&& passes) {
    return static_cast<double>(std::count_if(kept.begin(), kept.end(), passes)) / n;
  };

  // The order is the priority, since the first candidate that qualifies is returned: a single
  // email settles the column even when the other samples are all phone numbers.
  std::vector<Candidate> candidates = {
      {PiiKind::email, share(is_email)},
      {PiiKind::ssn, share(is_ssn)},
      {PiiKind::iban, share([](std::string_view s) { return only_letters_digits_spaces(s) && iban_valid(s); })},
      {PiiKind::credit_card, share(is_credit_card)},
      {PiiKind::aadhaar, share(is_aadhaar)},
      {PiiKind::national_insurance, share(is_national_insurance)},
      {PiiKind::mac_address, share(is_mac_address)},
      {PiiKind::ip_address, share([](std::string_view s) { return is_ipv4(s) || is_ipv6(s); })},
      {PiiKind::phone, share(is_phone)},
      {PiiKind::npi, share(compliance::is_npi)},
      {PiiKind::cusip, share(compliance::is_cusip)},
      {PiiKind::isin, share(compliance::is_isin)},
  };
  const std::string normalised = normalise(name);
  if (contains_any(normalised, BIRTH_DATE_WORDS)) candidates.push_back({PiiKind::date_of_birth, share(is_date)});
  if (contains_any(normalised, HEALTH_DATE_WORDS)) candidates.push_back({PiiKind::health_date, share(is_date)});
  if (!contains_any(normalised, NON_PERSON_WORDS)) {
    // Without a name word in the column's name, a lone capitalised word is as likely a place or a thing.
    const bool named = contains_any(normalised, NAME_WORDS);
    candidates.push_back({PiiKind::person_name, share([&](std::string_view s) {
                            return is_person_name(s) && (named || two_words_or_more(s));
                          })});
  }
  candidates.push_back({PiiKind::postal_address, share(is_postal_address)});

  for (const auto& c : candidates) {
    if (c.rate == 0) continue;
    // One hit among 50 samples, a share of 0.02, is enough for the kinds in wins_on_one; the
    // others need at least 45 of the 50.
    if (wins_on_one(c.kind) || c.rate >= 0.9) return c.kind;
  }
  return std::nullopt;
}

}  // namespace zarnu::redact

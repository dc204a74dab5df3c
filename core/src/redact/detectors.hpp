#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "compliance/identifiers.hpp"

// Tests that decide whether one cell text is a personal-data item of a kind. Each reads white space at
// either end as no part of the value (unless it says otherwise), keeps no state and never fails; a text
// longer than its kind allows is refused before it is split.
namespace zarnu::redact {

// The kinds of personal data, in the order replies, the organisation's policy and the scan number them.
enum class PiiKind : std::uint8_t {
  email,
  phone,
  credit_card,
  ssn,
  iban,
  aadhaar,
  national_insurance,
  ip_address,
  mac_address,
  person_name,
  date_of_birth,
  health_date,
  postal_address,
  npi,
  cusip,
  isin,
};

// Each kind with the word that replies and policies carry and the label the user sees.
struct PiiKindName {
  PiiKind kind;
  std::string_view word;
  std::string_view label;
};

inline constexpr std::array<PiiKindName, 16> PII_KINDS = {{
    {PiiKind::email, "email", "Email address"},
    {PiiKind::phone, "phone", "Phone number"},
    {PiiKind::credit_card, "credit_card", "Payment card"},
    {PiiKind::ssn, "ssn", "Social security number"},
    {PiiKind::iban, "iban", "Bank account (IBAN)"},
    {PiiKind::aadhaar, "aadhaar", "Aadhaar number"},
    {PiiKind::national_insurance, "national_insurance", "National Insurance number"},
    {PiiKind::ip_address, "ip_address", "IP address"},
    {PiiKind::mac_address, "mac_address", "Device MAC address"},
    {PiiKind::person_name, "person_name", "Person name"},
    {PiiKind::date_of_birth, "date_of_birth", "Date of birth"},
    {PiiKind::health_date, "health_date", "Admission or discharge date"},
    {PiiKind::postal_address, "postal_address", "Postal address"},
    {PiiKind::npi, "npi", "National Provider Identifier (NPI)"},
    {PiiKind::cusip, "cusip", "CUSIP Financial Identifier"},
    {PiiKind::isin, "isin", "ISIN Securities Identifier"},
}};

constexpr bool kinds_in_order() {
  for (std::size_t i = 0; i < PII_KINDS.size(); ++i) {
    if (static_cast<std::size_t>(PII_KINDS[i].kind) != i) return false;
  }
  return true;
}
static_assert(kinds_in_order(), "PII_KINDS lists every kind at its own number");

std::string_view pii_word(PiiKind kind);
std::string_view pii_label(PiiKind kind);
// The kind a word names, compared exactly.
std::optional<PiiKind> pii_kind(std::string_view word);

bool is_email(std::string_view text);
bool is_phone(std::string_view text);
bool is_credit_card(std::string_view text);
// White space anywhere is ignored; the country's own length is not checked.
bool iban_valid(std::string_view text);
bool is_ssn(std::string_view text);
bool is_aadhaar(std::string_view text);
// White space anywhere is ignored, and letters of either case are read as capitals.
bool is_national_insurance(std::string_view text);
bool is_ipv4(std::string_view text);
bool is_ipv6(std::string_view text);
bool is_mac_address(std::string_view text);
// A day, month and four-digit year between 1900 and 2100, in any order with the year first or last.
bool is_date(std::string_view text);
bool is_person_name(std::string_view text);
bool is_postal_address(std::string_view text);

// The ASCII digits of a text, in order.
std::string digits_only(std::string_view text);
using compliance::luhn_sum;
// The Luhn check over the ASCII digits of a text, other characters skipped.
bool luhn(std::string_view text);
// The Verhoeff check over the ASCII digits of a text; false without digits.
bool verhoeff(std::string_view text);

}  // namespace zarnu::redact

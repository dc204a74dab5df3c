#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "redact/detectors.hpp"

// The mask mode proposed for each kind of personal data, and the menu of modes a user chooses from, with the
// words that say what each keeps. Plain tables.
namespace zarnu::redact {

// Indexed by the kind's number; a column with no kind is proposed "full".
inline constexpr std::array<std::string_view, PII_KINDS.size()> PROPOSED_MODES = {
    "email",  // email
    "last4",  // phone
    "last4",  // credit_card
    "last4",  // ssn
    "last4",  // iban
    "last4",  // aadhaar
    "full",   // national_insurance
    "network",  // ip_address
    "full",     // mac_address
    "initials",  // person_name
    "year",      // date_of_birth
    "year",      // health_date
    "full",      // postal_address
    "last4",     // npi
    "full",      // cusip
    "full",      // isin
};

inline constexpr std::string_view proposed_mode(std::optional<PiiKind> kind) {
  return kind ? PROPOSED_MODES[static_cast<std::size_t>(*kind)] : std::string_view("full");
}

struct ModeChoice {
  std::string_view mode, label;
};

// The menu, in the order it is offered.
inline constexpr std::array<ModeChoice, 11> MODE_MENU = {{
    {"email", "Keep the domain (a****@example.com)"},
    {"last4", "Keep the last 4 digits (****1111)"},
    {"initials", "Keep initials (J*** D***)"},
    {"year", "Keep the year (1987-**-**)"},
    {"network", "Keep the network (192.168.*.*)"},
    {"hash", "Replace with a consistent token (7F3A91C2)"},
    {"first", "Keep the first letter (a****)"},
    {"shift", "Move dates 14 days later (keeps gaps)"},
    {"zip3", "Keep the first 3 ZIP digits (123**)"},
    {"age_bracket", "Group ages in 10-year bands (40-49, 90+)"},
    {"full", "Hide the whole value (*****)"},
}};

}  // namespace zarnu::redact

/*
 * Builds the rows of a certificate's manifest, its disclaimer and its identifier. Masked columns
 * take their wording from a table keyed by mode, while the sequence, Bates and withheld-column
 * rows have theirs written in place with counts or names filled in. The functions keep no state
 * and return new strings, so the caller's views need to live only for the call. Because the
 * wording is hashed, even a changed space alters the fingerprint of a certificate that contains
 * it.
 */
#include "compliance/manifest.hpp"

#include <array>
#include <cstdio>

namespace zarnu::compliance {
namespace {

// mode is the lookup key and is not itself printed; the other three become the row's texts. The
// views point at string literals, which last for the whole run.
struct MaskText {
  std::string_view mode, operation, basis, details;
};

// The size must match the number of rows. Too small does not compile, but too large would add
// blank entries, and an empty mode would then match one of them.
constexpr std::array<MaskText, 11> MASKS{{
    {"full", "Full Redaction", "Confidential / Protective Order", "Complete redaction of cell contents"},
    {"first", "Partial Character Masking", "Pseudonymization", "First character retained"},
    {"email", "Partial Email Masking", "Pseudonymization", "First character and domain retained"},
    {"shift", "Deterministic Date Shift", "Reversible transformation; no de-identification determination",
     "Public fixed shift of +14 days; original dates can be recovered"},
    {"hash", "Keyed Pseudonymization", "GDPR Art. 4(5) & Art. 32", "One-way salted SHA-256 pseudonymization token"},
    {"network", "Subnet Masking (IP Address)", "Partial masking; not Safe Harbor IP removal",
     "Host identifier masked, network subnet retained"},
    {"initials", "Name Reduction to Initials", "General Privacy Practice", "First initial preserved per name component"},
    {"last4", "Truncation to Last 4 Digits", "Fed. R. Civ. P. 5.2(a)(1) & (4)",
     "Mask all except the concluding four digits"},
    {"age_bracket", "Age Banding Generalization", "45 CFR \u00a7 164.514(b)(2)(i)(C)",
     "10-year age intervals, ages 90 and above aggregated to 90+"},
    {"year", "Safe Harbor Year-Only Generalization", "45 CFR \u00a7 164.514(b)(2)(i)(C)",
     "Year preserved, month and day masked to remove temporal identifiers"},
    {"zip3", "Safe Harbor 3-Digit ZIP Truncation", "45 CFR \u00a7 164.514(b)(2)(i)(B)",
     "Initial 3 digits preserved, restricted low-population prefixes masked"},
}};

}  // namespace

// The extern declaration in the header gives this constant external linkage; without it a const
// here would be private to this source and its users would not link.
const std::string_view DISCLAIMER =
    "This certificate is generated automatically from the operations recorded during this session. It documents "
    "what changed and provides a SHA-256 fingerprint so the before/after files can be independently verified. It "
    "is not legal advice and does not itself determine legal privilege, admissibility, or regulatory compliance. "
    "The statutory references in the manifest are suggested starting points, not legal conclusions. Verify every "
    "entry against your own requirements and obtain qualified legal or compliance counsel before relying on this "
    "certificate in any filing, disclosure, or regulatory submission. Zarnu and its makers assume no liability for "
    "decisions made using this certificate.";

// The digest is taken as given, not computed here. The braces fill the item in order (column,
// operation, basis, details), so swapping two texts would still compile.
TransformationItem sequence_row(std::size_t operations, std::string_view digest) {
  return {"All columns", "Recorded transformation sequence", "Operation record; not a compliance determination",
          std::to_string(operations) + " recorded operations; sequence SHA-256: " + std::string(digest)};
}

TransformationItem bates_row(std::string_view column, std::uint64_t rows) {
  return {std::string(column), "Sequential Bates Stamping", "Litigation Production Convention",
          "Sequential identifier prepended, " + std::to_string(rows) + " rows"};
}

// Exact, case-sensitive search: "last4" finds its row, "Last4" gives none. There is no fallback
// row, so a caller has to handle nullopt for a mode that was added elsewhere but not to the table.
std::optional<TransformationItem> mask_row(std::string_view column, std::string_view mode) {
  for (const MaskText& m : MASKS)
    if (m.mode == mode)
      return TransformationItem{std::string(column), std::string(m.operation), std::string(m.basis),
                                std::string(m.details)};
  return std::nullopt;
}

TransformationItem dropped_row(std::string_view column) {
  return {std::string(column), "Column Withholding / Exclusion", "Confidentiality Withholding",
          "Column withheld from exported view"};
}

// 1700000000 becomes CERT-ZARNU-6553F100, and 255 is padded to 000000FF. Two calls with the same
// second give the same identifier. The buffer holds the 16 digits of the largest 64-bit value and
// the closing zero.
std::string cert_id(std::uint64_t seconds) {
  char hex[24];
  std::snprintf(hex, sizeof hex, "%08llX", static_cast<unsigned long long>(seconds));
  return std::string(CERT_ID_PREFIX) + hex;
}

}  // namespace zarnu::compliance

#pragma once

// The fixed texts of a certificate: its manifest rows and the disclaimer. The words are what a reader of a
// certificate takes as its meaning; they are hashed into the fingerprint, so they change only with a new version.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "compliance/certificate.hpp"

namespace zarnu::compliance {

inline constexpr std::string_view SOFTWARE_VERSION = "2.0.1";
inline constexpr std::string_view ENGINE_NAME = "DuckDB In-Process Engine";
inline constexpr std::string_view PENDING_VERIFICATION = "pending_verification";
inline constexpr std::string_view MEMORY_SOURCE = "memory_source";
inline constexpr std::string_view CERT_ID_PREFIX = "CERT-ZARNU-";

extern const std::string_view DISCLAIMER;

// The row of the whole recorded sequence: its operation count and the SHA-256 of the recipe's compact form.
TransformationItem sequence_row(std::size_t operations, std::string_view digest);
// The row of a Bates column, with the number of rows loaded.
TransformationItem bates_row(std::string_view column, std::uint64_t rows);
// The row of a masked column, or none for a mode the table does not know.
std::optional<TransformationItem> mask_row(std::string_view column, std::string_view mode);
// The row of a column left out of the view.
TransformationItem dropped_row(std::string_view column);

// "CERT-ZARNU-" and the seconds in upper-case hexadecimal, at least 8 digits.
std::string cert_id(std::uint64_t seconds);

}  // namespace zarnu::compliance

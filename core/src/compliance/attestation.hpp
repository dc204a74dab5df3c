#pragma once

// The attestation: an Ed25519 signature by the device seed over a small JSON array that binds the fingerprint
// to a person's name and role and to the certificate's times.

#include <optional>
#include <string>
#include <string_view>

#include "compliance/certificate.hpp"

namespace zarnu::compliance {

// The first element of every payload. Saved attestations can be checked again only while it stays as it is.
inline constexpr std::string_view ATTESTATION_TAG = "zarnu-attestation-v1";
static_assert(ATTESTATION_TAG.size() == 20);

// The compact JSON array [tag, fingerprint, name, role, local time, UTC time], as UTF-8 bytes.
std::string attestation_payload(std::string_view fingerprint, std::string_view name, std::string_view role,
                                std::string_view signed_at_local, std::string_view signed_at_utc);

// The attestation by the device seed, name and role kept as given; nothing when the name is blank or the seed
// cannot be had or used (the caller says it could not sign).
std::optional<Attestation> sign_attestation(std::string_view fingerprint, std::string_view name, std::string_view role,
                                            std::string_view signed_at_local, std::string_view signed_at_utc);

}  // namespace zarnu::compliance

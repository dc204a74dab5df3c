#pragma once

// The certificate's fingerprint: SHA-256 over a fixed tag and the compact JSON of the certificate with its
// fingerprint blanked and its attestation taken out, so that signing does not change it and anyone holding the
// JSON can recompute it.

#include <string>
#include <string_view>

#include "compliance/certificate.hpp"

namespace zarnu::compliance {

// Hashed before the JSON. Saved certificates can be checked again only while it stays as it is.
inline constexpr std::string_view FINGERPRINT_TAG = "zarnu-fingerprint-v1:";
static_assert(FINGERPRINT_TAG.size() == 21);

// 64 lower-case hexadecimal digits.
std::string compute_certificate_fingerprint(const ComplianceCertificate& c);

}  // namespace zarnu::compliance

/*
 * Clears the fingerprint and attestation on a copy, so the caller's certificate stays intact and
 * an already signed one hashes as it did before signing.
 */
#include "compliance/fingerprint.hpp"

#include "compliance/certificate_json.hpp"
#include "compliance/digest.hpp"

namespace zarnu::compliance {

std::string compute_certificate_fingerprint(const ComplianceCertificate& c) {
  ComplianceCertificate unsigned_copy = c;
  unsigned_copy.certificate_fingerprint.clear();
  unsigned_copy.attestation.reset();
  std::string hashed(FINGERPRINT_TAG);
  hashed += certificate_compact_json(unsigned_copy);
  return bytes_sha256(hashed);
}

}  // namespace zarnu::compliance

/*
 * Signs a certificate's fingerprint together with who signed and when. The payload is built first,
 * then signed with the device seed, and the public key is derived from that same seed so that the
 * two belong together. A failed step ends the signing with no partial attestation.
 */
#include "compliance/attestation.hpp"

#include "compliance/device_seed.hpp"
#include "compliance/ed25519.hpp"
#include "json/writer.hpp"
#include "text/space.hpp"

namespace zarnu::compliance {

std::string attestation_payload(std::string_view fingerprint, std::string_view name, std::string_view role,
                                std::string_view signed_at_local, std::string_view signed_at_utc) {
  json::Writer w(json::Layout::compact);
  w.begin_array();
  // The order is part of the signed bytes, so changing it makes earlier signatures fail.
  for (std::string_view item : {ATTESTATION_TAG, fingerprint, name, role, signed_at_local, signed_at_utc})
    w.string(item);
  w.end_array();
  return w.take();
}

std::optional<Attestation> sign_attestation(std::string_view fingerprint, std::string_view name, std::string_view role,
                                            std::string_view signed_at_local, std::string_view signed_at_utc) {
  // Trimming serves this test only; the payload and the record both keep the name untrimmed.
  if (text::trim_space(name).empty()) return std::nullopt;
  const std::string payload = attestation_payload(fingerprint, name, role, signed_at_local, signed_at_utc);
  auto seed = device_secret_hex();
  if (!seed) return std::nullopt;
  auto signature = ed25519_sign(payload, seed->view());
  if (!signature) return std::nullopt;
  auto public_key = ed25519_public_key_hex(seed->view());
  if (!public_key) return std::nullopt;
  return Attestation{std::string(name),          std::string(role),     std::string(signed_at_local),
                     std::string(signed_at_utc), std::move(*signature), std::move(*public_key)};
}

}  // namespace zarnu::compliance

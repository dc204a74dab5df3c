#pragma once

// The compliance certificate: one dataset's trip through the program, as a plain value. The order of the fields
// is the order of the keys in every JSON form and so the input of the fingerprint: add fields only where their
// key belongs, and never reorder them, or saved certificates no longer check.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compliance/airgap.hpp"

namespace zarnu::compliance {

// One recorded transformation of the view.
struct TransformationItem {
  std::string column;  // the target column, or "All columns"
  std::string operation;
  std::string statutory_basis;  // the suggested legal or practical reference
  std::string details;

  bool operator==(const TransformationItem&) const = default;
};

struct SystemInfo {
  std::string computer_name;
  std::string operator_name;  // written under the key "operator"
  std::string software_version;
  std::string engine;

  bool operator==(const SystemInfo&) const = default;
};

// The signed statement of a named person; `signature` is base64(payload) "." base64(Ed25519 signature) and
// `public_key` the signing key as 64 lower-case hexadecimal digits.
struct Attestation {
  std::string name;
  std::string role;
  std::string signed_at_local;
  std::string signed_at_utc;
  std::string signature;
  std::string public_key;

  bool operator==(const Attestation&) const = default;
};

struct ComplianceCertificate {
  std::string cert_id;
  std::string generated_at_utc;
  std::string generated_at_local;
  std::string timezone;
  std::string source_filename;
  std::string source_path;
  std::string source_sha256;  // a digest, "pending_verification" or "memory_source"
  std::uint64_t source_bytes = 0;
  std::uint64_t source_rows = 0;
  std::optional<std::string> exported_filename;
  std::optional<std::string> exported_path;
  std::optional<std::string> exported_sha256;
  std::optional<std::uint64_t> exported_bytes;
  std::uint64_t exported_rows = 0;
  std::optional<std::string> bates_range;
  AirgapVerification airgap_verification;
  std::vector<TransformationItem> transformation_manifest;
  SystemInfo system_info;
  std::string certificate_fingerprint;  // empty until computed
  std::string disclaimer;
  std::optional<Attestation> attestation;

  bool operator==(const ComplianceCertificate&) const = default;
};

}  // namespace zarnu::compliance

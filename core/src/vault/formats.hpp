#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "files/failure.hpp"

namespace zarnu::vault {

inline constexpr std::string_view ARTIFACT_MAGIC = "ZARNUENC";
inline constexpr std::string_view STREAM_MAGIC = "ZARNUST1";
inline constexpr unsigned char ARTIFACT_VERSION = 1;
// magic, version, nonce, then the ciphertext and the tag.
inline constexpr std::size_t ARTIFACT_HEADER = 8 + 1 + 12;
inline constexpr std::size_t ARTIFACT_OVERHEAD = ARTIFACT_HEADER + 16;
inline constexpr std::size_t STREAM_HEADER = 8 + 4;
inline constexpr std::size_t STREAM_RECORD_MAX = 65536;

// The purpose labels: each protects one kind of file or key, and a file sealed under one
// never opens under another.
namespace purpose {
inline constexpr std::string_view SETTINGS = "settings";
inline constexpr std::string_view REDACTION_POLICY = "redaction-policy";
inline constexpr std::string_view FILE_GRANTS = "file-grants";
inline constexpr std::string_view OUTPUT_RECOVERY = "output-recovery";
inline constexpr std::string_view WORKSPACE = "workspace";
inline constexpr std::string_view SAVED_SESSION = "saved-session";
inline constexpr std::string_view EXPORT_OVERWRITE_BACKUP = "export-overwrite-backup";
inline constexpr std::string_view DATABASE = "database";
inline constexpr std::string_view PARQUET = "parquet";
inline constexpr std::string_view TOKEN = "token-v1";
inline constexpr std::string_view CERTIFICATE = "certificate-v1";
}  // namespace purpose

// The error of a sealed file or record whose tag does not verify: damaged, or sealed with
// another master key or under another label.
inline constexpr std::string_view UNREADABLE = "Private work is damaged or protected by a different key";
inline constexpr std::string_view UNREADABLE_DEBUG = "Unreadable";

inline Failure unreadable_failure() {
  return {Failure::Kind::unreadable, std::string(UNREADABLE)};
}

}  // namespace zarnu::vault

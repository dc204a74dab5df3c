#pragma once

// Two certificates that the certificate tests share: one with every optional value set and a column name
// holding every character that needs care, one with none; and a way to run the independent readers.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "compliance/certificate.hpp"

namespace zarnu::compliance::test {

// A quote, a backslash, the five named controls, U+001F, the five HTML characters and non-ASCII text.
inline const std::string AWKWARD_COLUMN = "a\"b\\c\b\t\n\f\r\x1f <&>' Zoë 名前";

inline ComplianceCertificate full_certificate() {
  ComplianceCertificate c;
  c.cert_id = "CERT-ZARNU-65981C40";
  c.generated_at_utc = "05 Jan 2024 at 14:30";
  c.generated_at_local = "05 Jan 2024 at 15:30";
  c.timezone = "Europe/Berlin";
  c.source_filename = "patients & visits.csv";
  c.source_path = "/data/in/patients & visits.csv";
  c.source_sha256 = std::string(32, 'a') + std::string(32, '0');
  c.source_bytes = 1048576;
  c.source_rows = 1200;
  c.exported_filename = "clean.csv";
  c.exported_path = "/data/out/clean.csv";
  c.exported_sha256 = std::string(64, 'b');
  c.exported_bytes = 524288;
  c.exported_rows = 1198;
  c.bates_range = "ABC000001 to ABC001198";
  c.airgap_verification = {0, "lsof -a -i -p 4242", "No open network sockets were observed."};
  c.transformation_manifest = {
      {AWKWARD_COLUMN, "Mask", "GDPR Art. 32 <pseudonymisation>", "Replaced with ***"},
      {"All columns", "Reorder", "Data minimisation", "Columns put in a new order"},
  };
  c.system_info = {"ws-01", "ana", "2.0.1", "DuckDB In-Process Engine"};
  c.certificate_fingerprint = std::string(64, 'c');
  c.disclaimer = "Suggested references only; verify them.";
  c.attestation = Attestation{
      "Ana O'Neil",        "Officer", "05 Jan 2024 at 15:30", "05 Jan 2024 at 14:30", "WyJ6YXJudSJd.c2lnbmF0dXJl",
      std::string(64, 'd')};
  return c;
}

// A tab without a source file, nothing exported, the socket count unavailable, nothing recorded or signed.
inline ComplianceCertificate bare_certificate() {
  ComplianceCertificate c;
  c.cert_id = "CERT-ZARNU-00000001";
  c.generated_at_utc = "01 Jan 1970 at 00:00";
  c.generated_at_local = "01 Jan 1970 at 00:00";
  c.timezone = "UTC";
  c.source_filename = "Untitled";
  c.source_sha256 = "memory_source";
  c.exported_rows = 3;
  c.airgap_verification = {std::nullopt, "unavailable", "The check could not be run."};
  c.system_info = {"ws-01", "ana", "2.0.1", "DuckDB In-Process Engine"};
  c.disclaimer = "Suggested references only; verify them.";
  return c;
}

// The folder of the schema and the scripts that read certificates without our code.
inline std::filesystem::path data_folder() {
  return ZARNU_COMPLIANCE_DATA;
}

inline std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// A command's standard output; the test fails unless it ends with status 0.
inline std::string output_of(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) {
    ADD_FAILURE() << "could not run " << command;
    return out;
  }
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = ::pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\n" << out;
  return out;
}

}  // namespace zarnu::compliance::test

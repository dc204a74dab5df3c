#pragma once

// Compliance certificates of a tab: the builder, shared by the view's export (which keeps the result as a
// receipt of the written file) and the certificate commands. What a certificate needs from the tab is copied
// under the tabs mutex; hashing, counting and the offline check run with it released, and what they learn is
// stored back only while the tab still stands as it did.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/state.hpp"
#include "compliance/certificate.hpp"
#include "engine/connection.hpp"
#include "engine/source_identity.hpp"
#include "state/recipe.hpp"
#include "state/view.hpp"

namespace zarnu::commands {

using Receipts = std::map<std::string, compliance::ComplianceCertificate>;
using SourceDigest = std::pair<std::string, engine::SourceIdentity>;  // SHA-256 hex at that identity

// What a certificate needs from the tab.
struct CertificateInputs {
  std::uint64_t number = 0;  // the tab, found again by it
  std::string tab_name;
  std::uint64_t rows_loaded = 0;
  std::vector<std::string> headers;
  state::View view;
  state::Recipe recipe;
  std::map<std::string, std::string> masks;  // in force, by underlying column
  // The file certified: a sheet's workbook, else the tab's source; none for a file of the program's own.
  std::optional<std::filesystem::path> source;
  std::optional<engine::SourceIdentity> opened;  // its identity when the tab opened it
  std::optional<SourceDigest> cached;
  Shared<Receipts> receipts;
};

// With the tabs mutex held: the tab's inputs, or "Still reading the file. Try again in a moment.".
std::expected<CertificateInputs, Failure> certificate_inputs(Tab& tab, const Env& env);

// The rows a certificate describes: how many, and their lowest and highest row ids (asked only when wanted).
struct RowSpan {
  std::uint64_t rows = 0;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> rids;
};
std::expected<RowSpan, Failure> row_span(engine::Connection& con, const std::vector<std::string>& headers,
                                         const state::View& view, bool with_rids);

// Whether any computed column of the view is a Bates number.
bool has_bates(const state::View& view);

// "{first} to {last}": the Bates numbers of the lowest and highest row ids, or the database's error.
std::expected<std::string, Failure> bates_span(engine::Connection& con, std::string_view expr, std::uint64_t low,
                                               std::uint64_t high);

// The range of the view's last Bates column over the rows of the span; the column's name when the numbers cannot
// be read or no row carries one. None without a Bates column.
std::optional<std::string> bates_range(engine::Connection& con, const state::View& view, const RowSpan& span);

// The certificate of the inputs' view, on a connection of its own. Without verification the source digest is
// "pending_verification", exported_rows the rows loaded and the Bates range is left to the caller; with it the
// source is checked against its identity when opened and hashed (or taken from the cache), and the view counted.
// `fresh` receives a digest newly hashed.
std::expected<compliance::ComplianceCertificate, Failure> build_certificate_inner(
    const CertificateInputs& in, engine::Connection& con, bool verify, std::optional<SourceDigest>* fresh = nullptr);

// The source's digest at its present identity, which must equal the one it had when opened: from the cache, or
// hashed, refused when the file moved while it was read. `fresh` receives a digest newly hashed.
struct SourceSentences {
  std::string_view unavailable, changed;
};
std::expected<std::string, Failure> verified_digest(const std::filesystem::path& source,
                                                    const std::optional<engine::SourceIdentity>& opened,
                                                    const std::optional<SourceDigest>& cached,
                                                    const SourceSentences& say, std::optional<SourceDigest>* fresh);

// Stores a digest in the tab's cache when the tab is still open and still certifies a file of that identity.
void keep_digest(AppState& st, std::uint64_t number, const SourceDigest& digest);

// The certificate of the current tab's view, or the receipt of an earlier export to `exported_path` (checked
// against the file, its source verified the first time), signed when a name is given.
struct Attest {
  std::string name, role;
};
std::expected<compliance::ComplianceCertificate, Failure> certificate_for(AppState& st,
                                                                          const std::optional<std::string>& exported_path,
                                                                          const std::optional<Attest>& attest);

// How many times this process has hashed a certificate's source file; the cache is there to keep it low.
std::uint64_t source_hashes();

}  // namespace zarnu::commands

// Building a certificate: the source and its digest, the steps of the view as a manifest, the machine and the
// moment. The builder runs with the tabs mutex released, on a connection of its own.
#include <atomic>
#include <charconv>
#include <future>
#include <mutex>
#include <utility>

#include "commands/bodies.hpp"
#include "commands/certificates.hpp"
#include "commands/tabs.hpp"
#include "commands/work_record.hpp"
#include "compliance/bates.hpp"
#include "compliance/digest.hpp"
#include "compliance/fingerprint.hpp"
#include "compliance/manifest.hpp"
#include "engine/sql_template.hpp"
#include "redact/in_force.hpp"
#include "replies/wording.hpp"
#include "state/node.hpp"
#include "text/propagate.hpp"
#include "text/utf8.hpp"
#include "view/rows.hpp"

namespace zarnu::commands {
namespace {

constexpr std::string_view UNKNOWN_MODE = "Unknown redaction mode in the certificate.";
constexpr std::string_view CHANGED_DURING = "The source changed during verification.";

// Raised in verified_digest just before a file is read, so a digest taken from the cache is not
// counted and a read that fails is. Atomic because the builders run without the tabs mutex.
std::atomic<std::uint64_t> HASHES{0};

// Strict on purpose: the number must fill the whole cell. "12" gives 12; a null, "", "-1", "12x"
// or a number beyond 64 bits gives none.
std::optional<std::uint64_t> whole(const std::optional<std::string>& cell) {
  if (!cell) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(cell->data(), cell->data() + cell->size(), n);
  if (ec != std::errc() || end != cell->data() + cell->size()) return std::nullopt;
  return n;
}

std::string path_text(const std::filesystem::path& path) {
  return text::lossy_utf8(path.string());
}

// The order of the rows is fixed: the recipe, the Bates columns, the masks by column name, the
// dropped columns. One mask with an unknown mode fails the whole manifest, so no certificate
// leaves out a redaction.
std::expected<std::vector<compliance::TransformationItem>, Failure> manifest(const CertificateInputs& in) {
  std::vector<compliance::TransformationItem> rows;
  // Written for a recipe without steps too, with a count of 0, so a manifest has at least this
  // row.
  rows.push_back(compliance::sequence_row(in.recipe.ops.size(), compliance::bytes_sha256(in.recipe.compact())));
  for (const state::Computed& added : in.view.added)
    if (compliance::is_bates_expr(added.expr)) rows.push_back(compliance::bates_row(added.name, in.rows_loaded));
  for (const auto& [column, mode] : in.masks) {
    auto row = compliance::mask_row(column, mode);
    if (!row) return std::unexpected(other_failure(std::string(UNKNOWN_MODE)));
    rows.push_back(std::move(*row));
  }
  // A set yields its names byte by byte, so equal views give equal fingerprints.
  for (const std::string& column : in.view.dropped) rows.push_back(compliance::dropped_row(column));
  return rows;
}

}  // namespace

std::uint64_t source_hashes() {
  return HASHES.load();
}

std::expected<CertificateInputs, Failure> certificate_inputs(Tab& tab, const Env& env) {
  const auto [loaded, rows] = ingest_done(tab);
  if (!loaded) return std::unexpected(replies::still_reading());
  CertificateInputs in;
  in.number = tab.number;
  // An unnamed tab gives the empty text; the builder falls back on this name when there is no
  // source file name.
  in.tab_name = tab.own_name.value_or("");
  in.rows_loaded = rows;
  in.headers = tab.headers;
  in.view = tab.timeline.view();
  in.recipe = tab.timeline.recipe();
  // Worked out from the copied view, so the copy above has to come first.
  in.masks = redact::masks_in_force(in.view, redact::locked_by_policy(tab.headers));
  // A sheet's workbook wins over the tab's source, and each path is paired with its own identity;
  // mixing the two would make verified_digest refuse an unchanged file. A tab with neither leaves
  // the source empty.
  if (tab.workbook_origin) {
    in.source = tab.workbook_origin->first;
    in.opened = tab.workbook_identity;
  } else if (tab.source && !env.owned(*tab.source)) {
    in.source = tab.source;
    in.opened = tab.opened_identity;
  }
  // May be out of date by now: verified_digest uses it only if the file still has the identity
  // stored beside it.
  in.cached = tab.source_digest;
  in.receipts = tab.receipts;
  return in;
}

// Wraps the view's SQL as a subquery and lets the engine count, so no rows are fetched. The id
// columns are selected, and their cells read, only with `with_rids`.
std::expected<RowSpan, Failure> row_span(engine::Connection& con, const std::vector<std::string>& headers,
                                         const state::View& view, bool with_rids) {
  auto rows = view::view_sql(headers, view);
  if (!rows) return std::unexpected(other_failure(rows.error()));
  auto got = con.fetch(engine::fill_in(with_rids ? "SELECT count(*), min(__rid), max(__rid) FROM ({}) t"
                                                 : "SELECT count(*) FROM ({}) t",
                                       {*rows}));
  ZARNU_PROPAGATE(got);
  if (got->cells.size() != 1) return std::unexpected(other_failure("The rows of the view could not be counted."));
  const auto& row = got->cells.front();
  RowSpan span{whole(row[0]).value_or(0), std::nullopt};
  if (with_rids) {
    // Over an empty view count is 0 while min and max are null, so `rids` stays empty and
    // bates_range answers with the column's name.
    auto low = whole(row[1]), high = whole(row[2]);
    if (low && high) span.rids.emplace(*low, *high);
  }
  return span;
}

bool has_bates(const state::View& view) {
  for (const state::Computed& added : view.added)
    if (compliance::is_bates_expr(added.expr)) return true;
  return false;
}

// Puts each id into the column's expression and has the engine evaluate both in one row. With ids
// 3, 7 and 9 in view it gives the numbers of 3 and 9; ids between them that are filtered out do
// not show in the text.
std::expected<std::string, Failure> bates_span(engine::Connection& con, std::string_view expr, std::uint64_t low,
                                               std::uint64_t high) {
  auto first = compliance::bates_at(expr, low), last = compliance::bates_at(expr, high);
  if (!first || !last) return std::unexpected(other_failure("The Bates numbers could not be read."));
  auto got = con.fetch(engine::fill_in("SELECT {}, {}", {*first, *last}));
  ZARNU_PROPAGATE(got);
  if (got->cells.size() != 1 || got->cells.front().size() != 2)
    return std::unexpected(other_failure("The Bates numbers could not be read."));
  return got->cells.front()[0].value_or("") + " to " + got->cells.front()[1].value_or("");
}

std::optional<std::string> bates_range(engine::Connection& con, const state::View& view, const RowSpan& span) {
  std::optional<std::string> range;
  for (const state::Computed& added : view.added) {
    if (!compliance::is_bates_expr(added.expr)) continue;
    // Set anew for each Bates column before its numbers are tried, so a failure on the last one
    // leaves its own name and not the numbers of an earlier column.
    range = added.name;
    if (span.rids)
      if (auto text = bates_span(con, added.expr, span.rids->first, span.rids->second)) range = std::move(*text);
  }
  return range;
}

// Takes the identity, hashes, then takes the identity again. The order matters: a digest counts
// only if the file was the opened one before the read and the same one after it.
std::expected<std::string, Failure> verified_digest(const std::filesystem::path& source,
                                                    const std::optional<engine::SourceIdentity>& opened,
                                                    const std::optional<SourceDigest>& cached,
                                                    const SourceSentences& say, std::optional<SourceDigest>* fresh) {
  const auto before = engine::source_identity(source);
  if (!before) return std::unexpected(refused(std::string(say.unavailable)));
  // Without an identity from the opening there is nothing to hold the file to.
  if (!opened || *before != *opened) return std::unexpected(refused(std::string(say.changed)));
  if (cached && cached->second == *before) return cached->first;
  HASHES.fetch_add(1);
  auto digest = compliance::file_sha256(source);
  if (!digest) return std::unexpected(other_failure(replies::err(digest.error())));
  // A file written to during the read could give a digest of half old, half new bytes. One deleted
  // meanwhile has no identity to match and is refused as well.
  if (engine::source_identity(source) != before) return std::unexpected(refused(std::string(CHANGED_DURING)));
  // Left alone on a cache hit or a failure, so callers can take a filled `fresh` as the sign that
  // there is something to store.
  if (fresh) *fresh = SourceDigest{*digest, *before};
  return *digest;
}

// Locks the tabs mutex itself, so call it with that mutex released. The tab is looked up by number
// because it may have been closed during the hashing; the digest is then dropped.
void keep_digest(AppState& st, std::uint64_t number, const SourceDigest& digest) {
  std::lock_guard lock(st.mutex);
  Tab* tab = st.tabs.find(number);
  if (!tab) return;
  // The same choice between workbook and source as in certificate_inputs; the two must stay in
  // step or digests would be checked against the wrong file.
  const auto& opened = tab->workbook_origin ? tab->workbook_identity : tab->opened_identity;
  if (opened == digest.second) tab->source_digest = digest;
}

std::expected<compliance::ComplianceCertificate, Failure> build_certificate_inner(const CertificateInputs& in,
                                                                                  engine::Connection& con, bool verify,
                                                                                  std::optional<SourceDigest>* fresh) {
  // The offline check waits on lsof; it runs beside the hash instead of after it.
  auto offline = std::async(std::launch::async, airgap_verification);
  compliance::ComplianceCertificate c;
  c.source_filename = in.source ? file_name(*in.source).value_or(in.tab_name) : in.tab_name;
  if (in.source) {
    c.source_path = path_text(*in.source);
    // The overload with an error code does not throw; a file whose size cannot be read is entered
    // with 0 bytes.
    std::error_code error;
    const auto size = std::filesystem::file_size(*in.source, error);
    c.source_bytes = error ? 0 : size;
  }
  if (!verify) {
    // receipt_for looks for this very value to tell that a receipt's source still has to be
    // hashed.
    c.source_sha256 = compliance::PENDING_VERIFICATION;
  } else if (!in.source) {
    c.source_sha256 = compliance::MEMORY_SOURCE;
  } else {
    auto digest = verified_digest(*in.source, in.opened, in.cached,
                                  {"The source file is unavailable for verification.",
                                   "The source changed since it was opened. Reopen it before creating a certificate."},
                                  fresh);
    ZARNU_PROPAGATE(digest);
    c.source_sha256 = std::move(*digest);
  }

  // The zone comes first because the local time below is worked out in it.
  c.timezone = zone(con);
  const auto at = when(con, {state::now_secs()}, c.timezone);
  if (!at.empty()) std::tie(c.generated_at_local, c.generated_at_utc) = at.front();

  auto rows = manifest(in);
  ZARNU_PROPAGATE(rows);
  c.transformation_manifest = std::move(*rows);

  c.source_rows = in.rows_loaded;
  // Stands only without verification; the count of the view replaces it below.
  c.exported_rows = in.rows_loaded;
  if (verify) {
    // Row ids are asked for only when a Bates column needs them to find its first and last number.
    auto span = row_span(con, in.headers, in.view, has_bates(in.view));
    if (!span) return std::unexpected(replies::worded(span.error()));
    c.exported_rows = span->rows;
    c.bates_range = bates_range(con, in.view, *span);
  }

  c.cert_id = compliance::cert_id(state::now_secs());
  // Waits for the check started at the top. On the earlier error returns the future's destructor
  // waits for it instead, as futures from std::async do.
  c.airgap_verification = offline.get();
  c.system_info = {this_computer(), this_person(), std::string(compliance::SOFTWARE_VERSION),
                   std::string(compliance::ENGINE_NAME)};
  c.disclaimer = compliance::DISCLAIMER;
  // Has to stay last: it is computed from the certificate as filled in so far. Whoever changes a
  // field it covers must compute it again, as receipt_for does with the source digest.
  c.certificate_fingerprint = compliance::compute_certificate_fingerprint(c);
  return c;
}

}  // namespace zarnu::commands

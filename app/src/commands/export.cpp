// Exports of the current view, of a sample of it and of a query over it. Each checks the destination and the
// tab under the tabs mutex, copies the view and a second connection, and writes with the mutex released: the
// view's export on a thread of its own that leaves its outcome in the tab's export job, the others before they
// answer.
#include <algorithm>
#include <variant>
#include <mutex>
#include <utility>

#include "commands/bodies.hpp"
#include "commands/cancels.hpp"
#include "commands/certificates.hpp"
#include "commands/leaks.hpp"
#include "commands/open_tabs.hpp"
#include "commands/scan.hpp"
#include "commands/tabs.hpp"
#include "commands/threads.hpp"
#include "commands/view.hpp"
#include "compliance/fingerprint.hpp"
#include "exports/copy_output.hpp"
#include "exports/xlsx_export.hpp"
#include "query_guard/run_query.hpp"
#include "redact/findings.hpp"
#include "settings/settings.hpp"
#include "text/propagate.hpp"
#include "view/paging.hpp"

namespace zarnu::commands {
namespace {

constexpr std::string_view ALREADY_RUNNING = "An export is already running. Wait for it to finish, or stop it first.";
constexpr std::string_view NO_THREAD = "Could not start the export. Try again.";

// What an export of the view hands its thread.
struct ViewExport {
  engine::Connection con;
  std::vector<std::string> cols;
  state::View view;
  std::filesystem::path dest;
  std::string file;  // the destination's display name
  bool workbook = false;
  Shared<ExportJob> job;
  CancelScope scope;
  std::shared_ptr<void> token;  // counts the export as background work until it ends
  std::string dest_text;         // as the interface sent it: the receipt's key
  CertificateInputs receipt;     // what the receipt's certificate is built from
};

struct Outcome {
  std::uint64_t rows = 0, sheets = 1;
  std::optional<files::WrittenFile> written;
  RowSpan span;
};

std::expected<Outcome, Failure> write_view(ViewExport& e) {
  // The count and the write read one snapshot of the working copy.
  ZARNU_PROPAGATE(e.con.run("BEGIN TRANSACTION"));
  // The Bates range is of the rows written, so their row ids are read in the same snapshot.
  auto span = row_span(e.con, e.cols, e.view, has_bates(e.view));
  ZARNU_PROPAGATE(span);
  const std::uint64_t* rows = &span->rows;
  {
    std::lock_guard lock(e.job->mutex);
    e.job->value.state = ExportJob::Running{e.file, 0, *rows};
  }
  if (e.scope.cancelled()) return std::unexpected(cancelled_failure());
  const std::atomic<bool>& cancel = *e.scope.flag();
  if (e.workbook) {
    auto progress = [&e](std::uint64_t done) {
      std::lock_guard lock(e.job->mutex);
      const auto* running = std::get_if<ExportJob::Running>(&e.job->value.state);
      e.job->value.state = ExportJob::Running{e.file, done, running ? running->total : 0};
    };
    auto written = exports::export_xlsx_verified(e.con, e.cols, e.view, e.dest, progress, cancel);
    ZARNU_PROPAGATE(written);
    return Outcome{written->rows, written->sheets, written->receipt, std::move(*span)};
  }
  auto written = exports::export_csv_verified(e.con, e.cols, e.view, e.dest, cancel);
  ZARNU_PROPAGATE(written);
  return Outcome{*rows, 1, std::move(*written), std::move(*span)};
}

// The receipt of a written file: the certificate of the moment the export started, completed with the file.
// A receipt that cannot be made is left out; the export stands.
void keep_receipt(ViewExport& e, std::optional<compliance::ComplianceCertificate> cert, const Outcome& outcome) {
  if (!cert || !outcome.written) return;
  cert->exported_rows = outcome.span.rows;
  cert->exported_filename = file_name(e.dest);
  cert->exported_path = e.dest_text;
  cert->exported_sha256 = outcome.written->sha256;
  cert->exported_bytes = outcome.written->size;
  cert->bates_range = bates_range(e.con, e.view, outcome.span);
  cert->certificate_fingerprint = compliance::compute_certificate_fingerprint(*cert);
  std::lock_guard lock(e.receipt.receipts->mutex);
  e.receipt.receipts->value.insert_or_assign(e.dest_text, std::move(*cert));
}

void run_view_export(ViewExport e) {
  // Built before the transaction so that its queries do not read inside it; the offline check runs here, away
  // from the tabs mutex.
  std::optional<compliance::ComplianceCertificate> cert;
  if (auto built = build_certificate_inner(e.receipt, e.con, false)) cert = std::move(*built);
  auto outcome = write_view(e);
  decltype(ExportJob::state) done = ExportJob::Idle{};
  if (outcome) {
    keep_receipt(e, std::move(cert), *outcome);
    done = ExportJob::Done{outcome->rows, e.file, outcome->sheets};
  } else {
    Failure failure = or_cancelled(*e.scope.flag(), std::move(outcome.error()));
    if (failure.kind == Failure::Kind::cancelled) engine::shrink_memory(e.con);
    done = ExportJob::Failed{std::move(failure.text)};
  }
  e.scope.finish();
  std::lock_guard lock(e.job->mutex);
  e.job->value.state = std::move(done);
}

// Outside the view's export a workbook's name would get comma-separated text, which no spreadsheet opens.
Done not_a_workbook(const std::filesystem::path& path) {
  if (exports::workbook_name(path)) return std::unexpected(refused(std::string(exports::WORKBOOKS_ONLY_FROM_EXPORT)));
  return {};
}

// The current tab, found again by number after a check that released the tabs mutex.
std::expected<Tab*, Failure> again(AppState& st, std::uint64_t number) {
  Tab* tab = st.tabs.find(number);
  if (!tab) return std::unexpected(replies::open_first());
  return tab;
}

}  // namespace

Done export_view(const std::string& dest, const std::optional<bool>& confirmed, AppState& st) {
  const std::filesystem::path path(dest);
  std::unique_lock lock(st.mutex);
  ZARNU_PROPAGATE(not_an_open_source(path, st.tabs));
  const std::uint64_t number = st.tabs.cur().number;
  if (!ingest_done(st.tabs.cur()).first) return std::unexpected(replies::still_reading());
  ZARNU_PROPAGATE(refuse_to_leak(st, lock, number, confirmed.value_or(false)));
  // The guard read the rows with the mutex released: a tab opened meanwhile may read the destination.
  ZARNU_PROPAGATE(not_an_open_source(path, st.tabs));
  auto found = again(st, number);
  ZARNU_PROPAGATE(found);
  Tab& tab = **found;
  decltype(ExportJob::state) before;
  {
    std::lock_guard job(tab.export_job->mutex);
    if (std::holds_alternative<ExportJob::Running>(tab.export_job->value.state))
      return std::unexpected(refused(std::string(ALREADY_RUNNING)));
    before = tab.export_job->value.state;
  }
  auto con = shared(tab);
  if (!con) return std::unexpected(replies::worded(con.error()));
  auto receipt = certificate_inputs(tab, st.tabs.env);
  ZARNU_PROPAGATE(receipt);
  {
    std::lock_guard held(tab.receipts->mutex);
    tab.receipts->value.erase(dest);
  }
  std::string file = file_name(path).value_or(dest);
  CancelScope scope(st.cancels, "export", *con);
  ViewExport e{std::move(*con),
               tab.headers,
               tab.timeline.view(),
               path,
               file,
               exports::lower_extension(path) == "xlsx",
               tab.export_job,
               std::move(scope),
               background_token(),
               dest,
               std::move(*receipt)};
  {
    std::lock_guard job(tab.export_job->mutex);
    tab.export_job->value.state = ExportJob::Running{file, 0, 0};
  }
  if (!spawn_detached([e = std::move(e)]() mutable { run_view_export(std::move(e)); })) {
    std::lock_guard job(tab.export_job->mutex);
    tab.export_job->value.state = std::move(before);
    return std::unexpected(std::string(NO_THREAD));
  }
  return {};
}

Result<std::uint64_t> export_sample(const std::string& dest, std::uint64_t rows, const std::optional<bool>& confirmed,
                                    AppState& st) {
  const std::filesystem::path path(dest);
  ZARNU_PROPAGATE(not_a_workbook(path));
  std::optional<engine::Connection> con;
  std::vector<std::string> cols;
  state::View view;
  {
    std::unique_lock lock(st.mutex);
    ZARNU_PROPAGATE(not_an_open_source(path, st.tabs));
    const std::uint64_t number = st.tabs.cur().number;
    if (!ingest_done(st.tabs.cur()).first) return std::unexpected(replies::still_reading());
    ZARNU_PROPAGATE(refuse_to_leak(st, lock, number, confirmed.value_or(false)));
    ZARNU_PROPAGATE(not_an_open_source(path, st.tabs));
    auto found = again(st, number);
    ZARNU_PROPAGATE(found);
    auto second = shared(**found);
    if (!second) return std::unexpected(replies::worded(second.error()));
    con.emplace(std::move(*second));
    cols = (*found)->headers;
    view = (*found)->timeline.view();
  }
  // The engine refuses samples past a billion rows: asking for no more than the view holds gives the whole view.
  auto in_view = view::count(*con, cols, view);
  if (!in_view) return std::unexpected(replies::worded(in_view.error()));
  auto sql = exports::sample_sql(cols, view, std::min(rows, *in_view));
  if (!sql) return std::unexpected(replies::worded(sql.error()));
  auto counted = con->fetch("SELECT count(*) FROM (" + *sql + ") c");
  if (!counted) return std::unexpected(replies::worded(counted.error()));
  const std::uint64_t written = std::stoull(counted->scalar().value_or("0"));
  if (auto ok = exports::copy_output(*con, *sql, path, true); !ok) return std::unexpected(replies::worded(ok.error()));
  return written;
}

Done export_sql(const std::string& sql, const std::string& dest, bool include_personal, AppState& st) {
  const std::filesystem::path path(dest);
  ZARNU_PROPAGATE(not_a_workbook(path));
  std::optional<engine::Connection> con;
  std::string relation;
  Shared<ViewBuild> mat;
  std::optional<std::string> built;
  {
    std::lock_guard lock(st.mutex);
    ZARNU_PROPAGATE(not_an_open_source(path, st.tabs));
    Tab& tab = st.tabs.cur();
    if (!ingest_done(tab).first) return std::unexpected(replies::still_reading());
    auto rel = view_relation(tab);
    ZARNU_PROPAGATE(rel);
    auto second = shared(tab);
    if (!second) return std::unexpected(replies::worded(second.error()));
    con.emplace(std::move(*second));
    relation = std::move(rel->sql);
    mat = tab.mat;
    std::lock_guard m(tab.mat->mutex);
    if (auto* ready = std::get_if<ViewBuild::Ready>(&tab.mat->value.state);
        ready && engine::quote_ident(ready->table) == relation)
      built = ready->table;
  }

  CancelScope scope(st.cancels, "export", *con);
  auto work = [&]() -> std::expected<void, Failure> {
    ZARNU_PROPAGATE(scope.check());
    ZARNU_PROPAGATE(con->run("CREATE OR REPLACE TEMP VIEW \"view\" AS SELECT COLUMNS(c -> NOT starts_with(c, '__')) "
                             "FROM " + relation + ";"));
    auto accepted = query_guard::safe_query(sql);
    if (!accepted) return std::unexpected(refused(std::move(accepted.error())));
    if (!include_personal && settings::current().warn_before_export) {
      ZARNU_PROPAGATE(scope.check());
      auto findings = redact::export_findings(*con, *accepted, {});
      ZARNU_PROPAGATE(findings);
      std::string names;
      for (const redact::Finding& finding : *findings) {
        if (!names.empty()) names += ", ";
        names += finding.column;
      }
      if (!names.empty()) return std::unexpected(refused("Mask these columns before exporting this query: " + names));
    }
    ZARNU_PROPAGATE(scope.check());
    return exports::export_query(*con, sql, path, scope.flag().get());
  };
  auto result = work();
  if (result) {
    // The engine drops an interrupt that lands after the last statement; the file is written by then.
    scope.finish();
    return {};
  }
  if (built && !scope.cancelled() && result.error().kind != Failure::Kind::cancelled) {
    scope.finish();
    return std::unexpected(view_read_failure(result.error(), *mat, *built));
  }
  return scope.settle(std::move(result), *con);
}

}  // namespace zarnu::commands

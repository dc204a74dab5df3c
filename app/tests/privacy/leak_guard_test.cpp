// The leak guard and the scan's caches over tabs opened as a user opens them: what refuses an export, what a
// confirmation holds for, the policy's kind locks in what an export would write, and stopping a scan.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "commands/apply.hpp"
#include "commands/bodies.hpp"
#include "commands/leaks.hpp"
#include "commands/scan.hpp"
#include "commands/state.hpp"
#include "settings/settings.hpp"
#include "support/child.hpp"
#include "support/env.hpp"
#include "commands/view_support.hpp"
#include "vault/data_dir.hpp"
#include "view/snapshot.hpp"

namespace zarnu::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Op = state::Op;
using support::scratch;

using test::put;

using test::settle;

// Gives the reason as text when the file did not load, which callers test with empty(). start_open
// returns before the rows are read, so the load's outcome is looked at only after settle.
std::string open_loaded(AppState& st, const fs::path& file) {
  auto opened = start_open(file.string(), st);
  if (!opened) return opened.error().text;
  if (!settle()) return "the load did not end";
  std::lock_guard lock(st.mutex);
  return ingest_done(st.tabs.cur()).first ? "" : "not loaded";
}

// The spare column repeats the addresses under a heading that says nothing about mail, so it has
// to be found by its values.
const char* PEOPLE =
    "id,email,spare,phone\n"
    "1,ann@mail.example.org,ann@mail.example.org,+44 20 7946 0001\n"
    "2,bob@mail.example.org,bob@mail.example.org,+44 20 7946 0002\n";

// The export guard's answer for the current tab: "" when it lets the export go.
std::string guard(AppState& st, bool confirmed) {
  std::unique_lock lock(st.mutex);
  // Despite its name, refused holds a value when the export may go and an error when it may not.
  // The lock is a unique_lock because the check is handed the lock itself.
  auto refused = refuse_to_leak(st, lock, st.tabs.cur().number, confirmed);
  return refused ? "" : refused.error().text;
}

// The whole sentence is compared, so the columns must come in the right order, joined by a comma
// and a space, under the names the grid shows.
std::string blocked(const std::string& names) {
  return "This export still has personal data in it: " + names +
         ". Mask those columns first, or export again and choose to include them.";
}

bool applied(AppState& st, Op op) {
  auto id = apply_op(op, st);
  // The message is built only when the check fails, so error() is not read on a result that holds
  // a step's id. The bool lets the caller stop with ASSERT_TRUE, which cannot be used in a
  // function that returns a value.
  EXPECT_TRUE(id) << id.error().text;
  return bool(id);
}

TEST(LeakGuard, PartialMasksPassHiddenColumnsBlockAndTheRefusalNamesWhatTheGridShows) {
  AppState st{support::test_env()};
  ASSERT_EQ(open_loaded(st, put("people.csv", PEOPLE)), "");
  ASSERT_TRUE(applied(st, Op::Mask{"phone", "last4"}));
  ASSERT_TRUE(applied(st, Op::Mask{"email", "email"}));
  ASSERT_TRUE(applied(st, Op::Mask{"spare", "hash"}));
  // Only partial masks left: listed, yet no refusal.
  EXPECT_EQ(guard(st, false), "");
  auto leaks = export_leaks(st);
  ASSERT_TRUE(leaks) << leaks.error().text;
  // The two are email and phone, whose masks keep part of the value. The hashed spare column is
  // not listed at all.
  ASSERT_EQ(leaks->size(), 2u);
  EXPECT_EQ((*leaks)[0].kind, "partial mask");
  EXPECT_EQ((*leaks)[0].masked, "email");

  ASSERT_TRUE(applied(st, Op::Unmask{"spare"}));
  ASSERT_TRUE(applied(st, Op::RenameColumn{"spare", "Backup mail"}));
  ASSERT_TRUE(applied(st, Op::Unmask{"phone"}));
  // The mask is taken off before the column is hidden, so the hidden phone numbers are raw ones.
  // Hiding a column does not count as masking it.
  ASSERT_TRUE(applied(st, Op::DropColumn{"phone"}));
  // The renamed column appears under its new name and the hidden one under the name it had. Email
  // is missing from the sentence because its partial mask does not block.
  EXPECT_EQ(guard(st, false), blocked("Backup mail, phone"));
}

TEST(LeakGuard, ARawColumnBehindRenamesStillBlocksAndAHashedOneDoesNot) {
  AppState st{support::test_env()};
  ASSERT_EQ(open_loaded(st, put("pair.csv", "a,b,c\nann@mail.example.org,bob@mail.example.org,cy@mail.example.org\n")),
            "");
  ASSERT_TRUE(applied(st, Op::RenameColumn{"b", "x"}));
  ASSERT_TRUE(applied(st, Op::RenameColumn{"a", "b"}));
  // The name b now belongs to the column loaded as a, so the mask lands there. The column loaded
  // as b is shown as x and stays raw; a guard that matched masks by loaded names would take it for
  // masked and let it out.
  ASSERT_TRUE(applied(st, Op::Mask{"b", "full"}));
  ASSERT_TRUE(applied(st, Op::RenameColumn{"c", "token"}));
  ASSERT_TRUE(applied(st, Op::Mask{"token", "hash"}));
  EXPECT_EQ(guard(st, false), blocked("x"));
}

TEST(LeakGuard, AConfirmationHoldsOnlyForTheViewTheUserWasShown) {
  AppState st{support::test_env()};
  ASSERT_EQ(open_loaded(st, put("people.csv", PEOPLE)), "");
  ASSERT_TRUE(applied(st, Op::Mask{"email", "full"}));
  ASSERT_TRUE(applied(st, Op::Mask{"spare", "full"}));
  ASSERT_TRUE(applied(st, Op::Mask{"phone", "full"}));
  // Confirmed without having been shown anything: checked as if not.
  ASSERT_TRUE(applied(st, Op::Unmask{"phone"}));
  // The caller says confirmed, but no list was shown for the view with phone unmasked, so the word
  // alone is not enough.
  EXPECT_EQ(guard(st, true), blocked("phone"));
  // The refusal showed the list for this view; confirming it now lets the export go.
  EXPECT_EQ(guard(st, true), "");
  // Masking phone again makes a view with nothing left to report, so both the list and the guard
  // must come back clean of complaints.
  ASSERT_TRUE(applied(st, Op::Mask{"phone", "full"}));
  auto leaks = export_leaks(st);
  ASSERT_TRUE(leaks) << leaks.error().text;
  EXPECT_TRUE(leaks->empty());
  EXPECT_EQ(guard(st, true), "");
  // A step between the dialog and the export: the confirmation no longer holds.
  ASSERT_TRUE(applied(st, Op::Unmask{"email"}));
  // The last list shown was for the view with email masked. Accepting this confirmation would
  // export addresses the user was never told about.
  EXPECT_EQ(guard(st, true), blocked("email"));
}

TEST(LeakGuard, WithTheWarningOffNothingIsListedOrRefused) {
  // set_data_dir takes no AppState, so the folder would outlive this test's state; the child
  // process keeps it from the other tests. The body reports a failure as text, since it runs apart
  // from the test itself.
  test::in_quiet_child([]() -> std::string {
    const fs::path data = scratch() / "data-warn-off";
    fs::create_directories(data);
    set_data_dir(data);
    settings::Settings off;
    off.warn_before_export = false;
    // save is given no path, so the data folder must be set first, and the setting must be stored
    // before the file is opened and the guard asked.
    if (auto saved = settings::save(off); !saved) return saved.error();
    AppState st{support::test_env()};
    if (auto why = open_loaded(st, put("people.csv", PEOPLE)); !why.empty()) return why;
    auto leaks = export_leaks(st);
    if (!leaks || !leaks->empty()) return "a leak list";
    // Not confirmed on purpose: the same file with its columns in the clear is refused while the
    // warning is on.
    if (auto got = guard(st, false); !got.empty()) return got;
    return "";
  });
}

TEST(LeakGuard, AKindThePolicyLocksStaysMaskedInWhatAnExportWritesFromTheOriginOn) {
  test::in_quiet_child([]() -> std::string {
    const fs::path data = scratch() / "data-kinds";
    fs::create_directories(data);
    // The two rules reach their columns by different ways: secret* matches the heading
    // secret_code, while ssn has to be recognised from the values, as the heading ref gives no
    // hint. The file is written before the folder is set and the table loaded.
    std::ofstream(data / "redaction-policy.json") << R"({"columns": ["secret*"], "kinds": ["ssn"], "mode": "last4"})";
    set_data_dir(data);
    AppState st{support::test_env()};
    std::string csv = "name,secret_code,ref\n";
    for (int i = 0; i < 20; ++i)
      csv += "n" + std::to_string(i) + ",code" + std::to_string(1000 + i) + ",123-45-" + std::to_string(6000 + i) + "\n";
    if (auto why = open_loaded(st, put("staff.csv", csv)); !why.empty()) return why;
    auto exported = [&]() -> std::string {
      std::unique_lock lock(st.mutex);
      Tab& tab = st.tabs.cur();
      // Runs the SQL an export would use, on the tab's own connection, so the check covers what is
      // written and not only what the grid shows.
      auto sql = view::export_sql(tab.headers, tab.timeline.view());
      if (!sql) return sql.error();
      // Sorting by the name column makes the single row predictable: n0 comes first among n0 to
      // n19 as text.
      auto rows = tab.conn->query("SELECT * FROM (" + *sql + ") ORDER BY 1 LIMIT 1");
      if (!rows || rows->cells.empty()) return "no rows";
      std::string out;
      for (const auto& cell : rows->cells[0]) out += cell.value_or("NULL") + "|";
      return out;
    };
    // The user was shown what would leak (the names), and chose to export anyway.
    if (!export_leaks(st)) return "the leak list";
    if (auto got = guard(st, true); !got.empty()) return "guard: " + got;
    // last4 turns all but the last four characters into stars: code1000 has eight characters and
    // gives ****1000, and 123-45-6000 has eleven and gives seven stars before 6000.
    if (auto got = exported(); got != "n0|****1000|*******6000|") return "exported: " + got;
    // Going back to the origin must not shed the locks, or a user could undo the way to the raw
    // values.
    if (!jump(0, st)) return "the jump";
    // Asked for again because a confirmation counts only for the view whose list was shown.
    if (!export_leaks(st)) return "the leak list at the origin";
    if (auto got = guard(st, true); !got.empty()) return "guard at the origin: " + got;
    if (auto got = exported(); got != "n0|****1000|*******6000|") return "exported at the origin: " + got;
    return "";
  });
}

TEST(LeakGuard, WhileALoadDecidesTheKindLocksNoPageShowsTheColumnInTheClear) {
  test::in_quiet_child([]() -> std::string {
    const fs::path data = scratch() / "data-loading";
    fs::create_directories(data);
    std::ofstream(data / "redaction-policy.json") << R"({"kinds": ["ssn"], "mode": "last4"})";
    set_data_dir(data);
    AppState st{support::test_env()};
    std::string csv = "name,ref\n";
    // So many rows keep the load going long enough for pages to be fetched in the middle of it.
    // The last four digits run from 1000 to 9999 and then start over.
    for (int i = 0; i < 200000; ++i) csv += "n" + std::to_string(i) + ",123-45-" + std::to_string(1000 + i % 9000) + "\n";
    if (auto opened = start_open(put("loading.csv", csv).string(), st); !opened) return opened.error().text;
    // Pages asked for while the file loads: none may hold a whole number in the ref column.
    for (bool loaded = false; !loaded;) {
      {
        std::lock_guard lock(st.mutex);
        // Read before the page is fetched, so the round that first sees the load done still checks
        // one more page before the loop ends.
        loaded = ingest_done(st.tabs.cur()).first;
      }
      auto page = fetch_rows(0, 5, st);
      // A page that cannot be given yet shows nothing, so it is no failure; the loop just asks
      // again.
      if (!page) continue;
      for (const auto& row : page->rows)
        if (row.cells.size() > 1 && row.cells[1].starts_with("123-")) return "shown in the clear: " + row.cells[1];
    }
    // The rows being in does not mean the background work is over, so the final page is asked for
    // only after settling.
    if (!settle()) return "the load did not end";
    auto page = fetch_rows(0, 1, st);
    if (!page || page->rows.empty()) return "no page once loaded";
    if (page->rows[0].cells.at(1) != "*******1000") return "once loaded: " + page->rows[0].cells.at(1);
    return "";
  });
}

TEST(PiiScan, ARepeatedScanIsServedFromTheCachesUntilAStep) {
  AppState st{support::test_env()};
  ASSERT_EQ(open_loaded(st, put("people.csv", PEOPLE)), "");
  auto first = scan_pii(st);
  ASSERT_TRUE(first) << first.error().text;
  ASSERT_TRUE(export_leaks(st));
  // Served without the working database: nothing is read again.
  std::optional<engine::Connection> conn;
  {
    std::lock_guard lock(st.mutex);
    // exchange leaves the tab's optional empty. A plain move would leave it engaged around a
    // moved-from connection, and the tab would still seem to have a database.
    conn = std::exchange(st.tabs.cur().conn, std::nullopt);
  }
  auto again = scan_pii(st);
  ASSERT_TRUE(again) << again.error().text;
  EXPECT_EQ(again->columns, first->columns);
  EXPECT_EQ(again->modes.size(), 11u);
  // The filter makes a new view, so the cached answer no longer fits and the scan needs the
  // database again. Its error is the proof that it tried.
  ASSERT_TRUE(applied(st, Op::Filter{"id", "equals", "1"}));
  auto after_step = scan_pii(st);
  ASSERT_FALSE(after_step);
  EXPECT_EQ(after_step.error().text, "Open a file first.");
  std::lock_guard lock(st.mutex);
  st.tabs.cur().conn = std::move(conn);
}

TEST(PiiScan, StoppingAScanAnswersSoAndKeepsTheCacheItHad) {
  std::string csv = "id,email,note\n";
  for (int i = 0; i < 600'000; ++i)
    csv += std::to_string(i) + ",user" + std::to_string(i) + "@mail.example.org,some words here " + std::to_string(i) + "\n";
  AppState st{support::test_env()};
  ASSERT_EQ(open_loaded(st, put("many.csv", csv)), "");
  auto first = scan_pii(st);
  ASSERT_TRUE(first) << first.error().text;
  // The scan needs a thread of its own, as this one has to be free to cancel it.
  auto stopped = std::async(std::launch::async, [&] { return scan_pii(st); });
  // Stopped as soon as it is registered: one of its statements sees the flag or the interrupt.
  auto until = std::chrono::steady_clock::now() + 180s;
  bool cancelled = false;
  // Ends on the first of three things: the cancel took hold, the deadline passed, or the scan
  // finished by itself. The last keeps the loop from waiting for a scan that is already gone.
  while (!cancelled && std::chrono::steady_clock::now() < until &&
         stopped.wait_for(0s) != std::future_status::ready) {
    auto hit = cancel("scan", st);
    // A cancel that finds no scan to stop yet is tried again a millisecond later.
    cancelled = hit && *hit;
    if (!cancelled) std::this_thread::sleep_for(1ms);
  }
  auto result = stopped.get();
  ASSERT_TRUE(cancelled) << "the scan ended before it could be stopped";
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "the scan was stopped");
  std::lock_guard lock(st.mutex);
  // A stopped scan must neither clear the cache nor store a half-done result: the columns are
  // still those of the first scan.
  ASSERT_TRUE(st.tabs.cur().scan_cache);
  EXPECT_EQ(st.tabs.cur().scan_cache->columns, first->columns);
}

}  // namespace
}  // namespace zarnu::commands

/*
 * Exercises the commands that rearrange, close and fill tabs, checking both the tab list in memory
 * and the files left on disk. Most tests that open something pass in `fake_open`, which claims a
 * tab and records its source without loading, so the bookkeeping can be checked with no background
 * work. One test near the end uses the real opener and has to wait for `settle()` before it looks
 * at the tabs. An AppState begins with one empty tab numbered 0 and hands out 2, 3, 4 and so on,
 * which the expected numbers rest on. The session folder and the counter behind private file names
 * are shared by the tests of a run.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/open_tabs.hpp"
#include "commands/scan.hpp"
#include "commands/tabs.hpp"
#include "engine/database.hpp"
#include "engine/reader_path.hpp"
#include "files/work_dir.hpp"
#include "support/temp_dir.hpp"
#include "workbook.hpp"
#include "support/env.hpp"
#include "view_support.hpp"

namespace zarnu::commands {
namespace {

namespace fs = std::filesystem;
using support::read_text;
using support::TempDir;
using support::write_text;

using support::scratch;

// On failure this records the error and returns an empty path, so the calling test runs on and its
// own path checks fail too.
fs::path session() {
  (void)scratch();
  auto dir = support::test_env().session();
  EXPECT_TRUE(dir) << dir.error();
  return dir ? *dir : fs::path();
}

// Gives the tabs' numbers in display order, so one comparison checks order, count and identity
// together. It takes no lock, so nothing else may be changing the tabs meanwhile.
std::vector<std::uint64_t> numbers(const OpenTabs& w) {
  std::vector<std::uint64_t> out;
  for (const auto& tab : w.tabs) out.push_back(tab.number);
  return out;
}

// Tabs numbered 2, 3, 4, ... each with a source, the one at `current` current.
void open_tabs(AppState& st, std::size_t count, std::size_t current) {
  // Clearing the list does not reset the numbering: on a new AppState the tabs become 2, 3, 4, but
  // after one replacement tab has been handed out they start at 3.
  st.tabs.tabs.clear();
  for (std::size_t i = 0; i < count; ++i) {
    Tab tab = st.tabs.fresh();
    tab.source = "/nowhere/" + std::to_string(tab.number) + ".csv";
    st.tabs.tabs.push_back(std::move(tab));
  }
  st.tabs.current = current;
}

// Opens the way the open command does as far as tabs go: a new current tab reading the file, numbered.
Result<std::uint64_t> fake_open(const std::string& path, AppState& st) {
  // Takes the state's mutex itself, as the command under test passes it just the path and the
  // state.
  std::lock_guard lock(st.mutex);
  // An empty current tab is reused and a tab with a source is kept, so two opens on a new AppState
  // leave two tabs, not three. The number returned is how the command finds the tab again to name
  // it.
  Tab& tab = take_slot(st.tabs);
  tab.source = path;
  return tab.number;
}

// Runs `from` as the tail of a SELECT and returns the column names as the first row, then the
// data. SQL NULL becomes the text "NULL", which keeps it apart from an empty string. A failed
// query is recorded and gives an empty result.
std::vector<std::vector<std::string>> rows_of(const std::string& from) {
  auto con = engine::memory_db(support::test_env());
  EXPECT_TRUE(con) << con.error();
  if (!con) return {};
  auto rows = con->query("SELECT * FROM " + from);
  EXPECT_TRUE(rows) << rows.error();
  if (!rows) return {};
  std::vector<std::vector<std::string>> out{rows->names};
  for (const auto& row : rows->cells) {
    out.emplace_back();
    for (const auto& cell : row) out.back().push_back(cell ? *cell : "NULL");
  }
  return out;
}

std::string quoted(const fs::path& path) {
  return "'" + engine::path_text(path) + "'";
}

// Compared whole, so the switch, move and close commands must refuse a bad index with the same
// words.
constexpr const char* gone = "That tab is no longer open.";

TEST(Tabs, SwitchMoveAndCloseKeepTheCurrentTabByNumber) {
  struct Case {
    const char* what;
    std::size_t current;
    // A plain function pointer, so the lambdas in the table cannot capture anything; the state
    // comes in as the argument.
    Done (*act)(AppState&);
    std::vector<std::uint64_t> order;  // tabs were 2, 3, 4
    std::uint64_t current_number;
  };
  // The current index has to follow its tab. With 2, 3, 4 and index 1 current, moving 0 to 2 takes
  // out 2 and puts it back at the end, giving 3, 4, 2; tab 3 is still current, now at index 0.
  // Closing the current tab picks the one that slides into its place, or the one to its left when
  // it was last.
  const Case cases[] = {
      {"switch", 0, [](AppState& st) { return switch_tab(2, st); }, {2, 3, 4}, 4},
      {"move the current tab", 0, [](AppState& st) { return move_tab(0, 2, st); }, {3, 4, 2}, 2},
      {"move a tab across the current one", 1, [](AppState& st) { return move_tab(0, 2, st); }, {3, 4, 2}, 3},
      {"move back across it", 0, [](AppState& st) { return move_tab(2, 0, st); }, {4, 2, 3}, 2},
      {"move in place", 1, [](AppState& st) { return move_tab(1, 1, st); }, {2, 3, 4}, 3},
      {"close a tab before the current", 2, [](AppState& st) { return close_tab(0, st); }, {3, 4}, 4},
      {"close the current last tab", 2, [](AppState& st) { return close_tab(2, st); }, {2, 3}, 3},
      {"close the current first tab", 0, [](AppState& st) { return close_tab(0, st); }, {3, 4}, 3},
      {"close a tab after the current", 0, [](AppState& st) { return close_tab(1, st); }, {2, 4}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new state for each case, so the numbering starts at 2 again.
    AppState st{support::test_env()};
    open_tabs(st, 3, c.current);
    ASSERT_TRUE(c.act(st));
    EXPECT_EQ(numbers(st.tabs), c.order);
    EXPECT_EQ(st.tabs.cur().number, c.current_number);
  }

  // An index at the number of tabs is refused and changes nothing.
  AppState st{support::test_env()};
  open_tabs(st, 3, 1);
  EXPECT_EQ(switch_tab(3, st).error(), gone);
  EXPECT_EQ(move_tab(3, 0, st).error(), gone);
  // The target is bounded as well as the origin: it is the tab's index after the move, so with
  // three tabs the highest is 2.
  EXPECT_EQ(move_tab(0, 3, st).error(), gone);
  EXPECT_EQ(close_tab(3, st).error(), gone);
  EXPECT_EQ(numbers(st.tabs), (std::vector<std::uint64_t>{2, 3, 4}));
  EXPECT_EQ(st.tabs.current, 1u);
}

// The list is never left empty, and the replacement takes the next number rather than the old one:
// closing 0 gives 2, and closing 3 gives 4.
TEST(Tabs, ClosingTheLastTabLeavesAnEmptyTabWithANewNumber) {
  AppState st{support::test_env()};
  EXPECT_TRUE(close_tab(0, st));
  EXPECT_EQ(numbers(st.tabs), (std::vector<std::uint64_t>{2}));
  open_tabs(st, 1, 0);  // number 3
  EXPECT_TRUE(close_tab(0, st));
  ASSERT_EQ(numbers(st.tabs), (std::vector<std::uint64_t>{4}));
  EXPECT_EQ(st.tabs.current, 0u);
  EXPECT_FALSE(st.tabs.tabs[0].source);
  EXPECT_EQ(tab_name(st.tabs.tabs[0]), "Untitled");
}

TEST(Tabs, ClosingDeletesTheWorkingCopyAndOwnedSourcesButNeverAUsersFile) {
  const fs::path dir = session();
  TempDir user;
  const fs::path mine = user / "mine.csv";
  write_text(mine, "a\n1\n");

  // A tab with a working database, its companions and a source of the program's own, and one reading a user's file.
  auto make = [&](AppState& st, const std::string& stem, std::optional<fs::path> source) {
    Tab tab = st.tabs.fresh();
    tab.db_path = dir / (stem + ".duckdb");
    auto con = engine::open_db(support::test_env(), *tab.db_path);
    EXPECT_TRUE(con) << con.error();
    // CHECKPOINT folds the write-ahead log into the database file, so the log may be gone and
    // three of the four names looked for below are expected.
    EXPECT_TRUE(con->exec("CREATE TABLE t AS SELECT 1 AS x; CHECKPOINT;"));
    // The tab owns the open connection, so the close is tested with the database still in use.
    tab.conn = std::move(*con);
    write_text(dir / (stem + ".rows.parquet"), "rows");
    fs::create_directories(dir / (stem + ".scratch"));
    tab.source = source;
    return tab;
  };
  const fs::path staged = dir / "zarnu-sheet-closing.parquet";
  // The two sources differ in both place and registration: this one lies in the session folder and
  // is registered, while the user's file is neither. Closing must delete the first and keep the
  // second.
  ASSERT_TRUE(support::test_env().register_file(staged));
  write_text(staged, "sheet");

  AppState st{support::test_env()};
  // Removes the initial empty tab, so that the two made here sit at indexes 0 and 1.
  st.tabs.tabs.clear();
  st.tabs.tabs.push_back(make(st, "zarnu-close-a", staged));
  st.tabs.tabs.push_back(make(st, "zarnu-close-b", mine));
  const auto left = [&](const std::string& stem) {
    std::vector<std::string> out;
    for (const char* end : {".duckdb", ".duckdb.wal", ".rows.parquet", ".scratch"})
      if (fs::exists(dir / (stem + end))) out.push_back(stem + end);
    return out;
  };
  EXPECT_TRUE(fs::exists(dir / "zarnu-close-a.duckdb"));

  ASSERT_TRUE(close_tab(0, st));
  EXPECT_EQ(left("zarnu-close-a"), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(staged));
  EXPECT_EQ(left("zarnu-close-b").size(), 3u);  // the other tab's copy stays (its log may not exist)

  // The second tab slid to index 0 when the first one closed.
  ASSERT_TRUE(close_tab(0, st));
  EXPECT_EQ(left("zarnu-close-b"), std::vector<std::string>{});
  EXPECT_EQ(read_text(mine), "a\n1\n");
  // Closing the last tab put an empty one in its place, which must not inherit the old database or
  // connection.
  EXPECT_FALSE(st.tabs.tabs[0].db_path || st.tabs.tabs[0].conn);
}

TEST(Tabs, AnOpenSourceOrItsWorkbookIsNotWrittenOver) {
  (void)scratch();
  TempDir dir;
  write_text(dir / "data.csv", "a\n");
  write_text(dir / "book.xlsx", "pk");
  fs::create_symlink(dir / "data.csv", dir / "link.csv");
  AppState st{support::test_env()};
  open_tabs(st, 2, 0);
  st.tabs.tabs[0].source = dir / "data.csv";
  st.tabs.tabs[1].source = dir / "zarnu-sheet-x.parquet";
  // This tab's source is a staged copy, so the workbook can be recognised only through its
  // recorded origin. The mark stays default because the path is what counts here.
  st.tabs.tabs[1].workbook_origin.emplace(dir / "book.xlsx", engine::SourceMark{});

  // The message names the file as the user asked for it: exporting to the link says "link.csv",
  // though the open source is "data.csv".
  auto refusal = [](const std::string& name) {
    return name +
           " is open in Zarnu. Exporting over it would replace the original with this view, masking and all. Save "
           "it under another name.";
  };
  EXPECT_EQ(not_an_open_source(dir / "data.csv", st.tabs).error(), refusal("data.csv"));
  EXPECT_EQ(not_an_open_source(dir / "link.csv", st.tabs).error(), refusal("link.csv"));
  // The extra "." makes the path differ as text from the recorded one, so a plain comparison of
  // the two would let the export through.
  EXPECT_EQ(not_an_open_source(dir.path() / "." / "book.xlsx", st.tabs).error(), refusal("book.xlsx"));
  // A destination that does not exist yet must pass, and so must an existing file that no tab
  // reads.
  EXPECT_TRUE(not_an_open_source(dir / "new.csv", st.tabs));
  write_text(dir / "other.csv", "b\n");
  EXPECT_TRUE(not_an_open_source(dir / "other.csv", st.tabs));
}

TEST(NewFile, WithoutAPathMakesAPrivateTableNamedAfterItsFile) {
  const fs::path dir = session();
  // A path of blanks counts as no path at all.
  for (auto path : {std::optional<std::string>(), std::optional<std::string>("  \t ")}) {
    AppState st{support::test_env()};
    // An empty header list gives the default columns A to D, and the callback for written files
    // may be null.
    auto made = new_file(path, std::vector<std::string>{}, st, fake_open, nullptr);
    ASSERT_TRUE(made) << made.error();
    const fs::path file(*made);
    EXPECT_EQ(file.parent_path(), dir);
    EXPECT_TRUE(file.filename().native().starts_with("zarnu-new-"));
    // The single starting row holds empty strings, not NULLs.
    EXPECT_EQ(rows_of("read_parquet(" + quoted(file) + ")"),
              (std::vector<std::vector<std::string>>{{"A", "B", "C", "D"}, {"", "", "", ""}}));
    EXPECT_EQ(tab_name(st.tabs.cur()), file.filename().native());
    ASSERT_TRUE(close_tab(0, st));
    EXPECT_FALSE(fs::exists(file));
  }
  // The counter starts at 1 in a run and grows by one a file.
  EXPECT_EQ(new_file_inner::NEXT_NEW.load(), 3u);
}

TEST(NewFile, AChosenPathGetsItsHeadersQuotedOnlyWhereTheyMustBe) {
  (void)scratch();
  struct Case {
    std::vector<std::string> headers;
    std::string text;
  };
  // A header is quoted when it holds a comma, a quote, a line feed or a carriage return, and inner
  // quotes are doubled. The blank row has one comma fewer than there are columns: three headers
  // give ",,", and one header gives an empty line.
  const Case cases[] = {
      {{"Name", "Email", "Phone"}, "Name,Email,Phone\n,,\n"},
      {{"one"}, "one\n\n"},
      {{"a,b", "say \"hi\"", "two\nlines", "cr\rhere", "plain"},
       "\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\",\"cr\rhere\",plain\n,,,,\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(new_file_inner::csv_text(c.headers), c.text);

  // Read back by the engine's own reader, each name stays one column; the missing folders are made.
  TempDir dir;
  const fs::path path = dir / "new" / "deeper" / "made.csv";
  AppState st{support::test_env()};
  std::vector<fs::path> granted;
  // The callback must be told of the written path exactly once, which the list compared below
  // shows.
  auto made = new_file(path.string(), cases[2].headers, st, fake_open,
                       [&](const fs::path& written) { granted.push_back(written); });
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(*made, path.string());
  EXPECT_EQ(granted, std::vector<fs::path>{path});
  // Unquoted empty CSV fields come back as NULL, unlike the empty strings in the private Parquet
  // file.
  EXPECT_EQ(rows_of("read_csv(" + quoted(path) + ", header=true, all_varchar=true)"),
            (std::vector<std::vector<std::string>>{cases[2].headers, {"NULL", "NULL", "NULL", "NULL", "NULL"}}));
  EXPECT_EQ(tab_name(st.tabs.cur()), "made.csv");
  EXPECT_EQ(st.tabs.cur().source, path);
  // Closing it keeps the user's new file.
  ASSERT_TRUE(close_tab(0, st));
  EXPECT_TRUE(fs::exists(path));
}

TEST(NewFile, NeverWritesOverAnOpenSourceAndReplacesALinkRatherThanItsTarget) {
  (void)scratch();
  TempDir dir;
  write_text(dir / "open.csv", "keep,me\n1,2\n");
  write_text(dir / "target.csv", "target\n");
  fs::create_symlink(dir / "target.csv", dir / "link.csv");
  AppState st{support::test_env()};
  open_tabs(st, 1, 0);
  st.tabs.tabs[0].source = dir / "open.csv";

  auto refused = new_file((dir / "open.csv").string(), std::nullopt, st, fake_open, nullptr);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().text.starts_with("open.csv is open in Zarnu."));
  EXPECT_EQ(read_text(dir / "open.csv"), "keep,me\n1,2\n");
  // The refusal came before the opener ran; otherwise a second tab would have been added, since
  // the current one has a source.
  EXPECT_EQ(st.tabs.tabs.size(), 1u);

  // The link's target is not open, so the write is allowed. It must put a new file in the link's
  // place, because writing through the link would change target.csv.
  auto made = new_file((dir / "link.csv").string(), std::nullopt, st, fake_open, nullptr);
  ASSERT_TRUE(made) << made.error();
  EXPECT_FALSE(fs::is_symlink(dir / "link.csv"));
  EXPECT_EQ(read_text(dir / "link.csv"), "A,B,C,D\n,,,\n");
  EXPECT_EQ(read_text(dir / "target.csv"), "target\n");

  // An open that fails is the answer, and the new file stays; a tab closed before it is named is left alone.
  auto failing = [](const std::string&, AppState&) -> Result<std::uint64_t> { return std::unexpected("no room"); };
  EXPECT_EQ(new_file((dir / "kept.csv").string(), std::nullopt, st, failing, nullptr).error(), "no room");
  EXPECT_TRUE(fs::exists(dir / "kept.csv"));
  // No tab here has the number 999, which stands for a tab closed between the open and the naming.
  // The command still succeeds, as the file was made.
  auto closed = [](const std::string&, AppState&) -> Result<std::uint64_t> { return 999; };
  const auto before = numbers(st.tabs);
  EXPECT_TRUE(new_file((dir / "late.csv").string(), std::nullopt, st, closed, nullptr));
  EXPECT_EQ(numbers(st.tabs), before);
  for (const auto& tab : st.tabs.tabs) EXPECT_NE(tab_name(tab), "late.csv");
}

TEST(Workbooks, ASheetOpensAsATabNamedAfterItsWorkbookAndSheet) {
  (void)session();
  TempDir dir;
  const fs::path book = dir / "sales.xlsx";
  test::write_workbook(book, {"Q1", "Q2"});
  write_text(dir / "plain.csv", "a\n1\n");
  EXPECT_EQ(*workbook_sheets(book.string()), (std::vector<std::string>{"Q1", "Q2"}));
  // A file that is not a workbook gives an empty list rather than an error.
  EXPECT_EQ(*workbook_sheets((dir / "plain.csv").string()), std::vector<std::string>{});

  AppState st{support::test_env()};
  auto rows = open_workbook_sheet(book.string(), "Q2", st, fake_open);
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(*rows, 2u);
  const Tab& tab = st.tabs.cur();
  EXPECT_EQ(tab_name(tab), "sales.xlsx (Q2)");
  ASSERT_TRUE(tab.workbook_origin && tab.source);
  EXPECT_EQ(tab.workbook_origin->first, book);
  // The mark is that of the workbook itself, not of the staged copy the tab reads.
  EXPECT_EQ(tab.workbook_origin->second, *engine::source_mark(book));
  // Copied out because closing the tab below destroys it, and the path is needed afterwards.
  const fs::path staged = *tab.source;
  EXPECT_TRUE(staged.filename().native().starts_with("zarnu-sheet-"));
  EXPECT_EQ(rows_of("read_parquet(" + quoted(staged) + ")"),
            (std::vector<std::vector<std::string>>{{"region"}, {"1"}, {"2"}}));
  EXPECT_TRUE(st.cancels.running().empty());

  // The workbook is guarded although the tab reads a staged copy; closing deletes that copy, not the workbook.
  EXPECT_TRUE(not_an_open_source(book, st.tabs).error().text.starts_with("sales.xlsx is open in Zarnu."));
  ASSERT_TRUE(close_tab(0, st));
  EXPECT_FALSE(fs::exists(staged));
  EXPECT_TRUE(fs::exists(book));

  // A sheet the workbook lacks opens nothing.
  AppState other{support::test_env()};
  EXPECT_FALSE(open_workbook_sheet(book.string(), "Q3", other, fake_open));
  // Still the initial tab 0: the failure came before the opener could claim it.
  EXPECT_EQ(numbers(other.tabs), (std::vector<std::uint64_t>{0}));
}

TEST(Workbooks, AFileFromTheSystemOpensAWorkbooksFirstSheet) {
  (void)session();
  TempDir dir;
  test::write_workbook(dir / "book.xlsx", {"First", "Second"});
  test::write_workbook(dir / "empty.xlsx", {});
  write_text(dir / "plain.csv", "a\n1\n");
  AppState st{support::test_env()};
  ASSERT_TRUE(open_any((dir / "book.xlsx").string(), st, fake_open));
  EXPECT_EQ(tab_name(st.tabs.cur()), "book.xlsx (First)");
  ASSERT_TRUE(open_any((dir / "plain.csv").string(), st, fake_open));
  EXPECT_EQ(st.tabs.cur().source, dir / "plain.csv");
  EXPECT_EQ(open_any((dir / "empty.xlsx").string(), st, fake_open).error(), "that workbook has no sheets");
  // The workbook took the initial empty tab and the CSV added a second; the workbook without
  // sheets added none.
  EXPECT_EQ(st.tabs.tabs.size(), 2u);
}

TEST(Workbooks, CancellingTheReadStopsTheStaging) {
  (void)session();
  TempDir dir;
  // Large enough that the read is still going when the cancel arrives.
  test::write_workbook(dir / "big.xlsx", {"Rows"}, 400'000);
  AppState st{support::test_env()};
  // Written by the opening thread and read here only after the join, so it needs no lock.
  std::optional<Result<std::uint64_t>> staged;
  std::thread opening([&] { staged = open_workbook_sheet((dir / "big.xlsx").string(), "Rows", st, fake_open); });
  // The cancel has to wait until "read" is listed, since cancelling a name that is not running
  // would match nothing.
  auto listed = [&] {
    auto names = st.cancels.running();
    return std::find(names.begin(), names.end(), "read") != names.end();
  };
  while (!listed()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(st.cancels.cancel("read").matched);
  opening.join();
  ASSERT_TRUE(staged);
  EXPECT_EQ(*staged, Result<std::uint64_t>(std::unexpected(cancelled_failure())));
  // The cancelled read left the initial tab alone, so the opener was not reached.
  EXPECT_EQ(numbers(st.tabs), (std::vector<std::uint64_t>{0}));
  EXPECT_TRUE(st.cancels.running().empty());
}

using test::settle;

TEST(Opened, NewFilesAndSheetsLoadAsTablesAndClosingLeavesNoCopyBehind) {
  (void)scratch();
  TempDir dir;
  test::write_workbook(dir / "sales.xlsx", {"Q1"});
  const std::vector<std::string> quoted_headers{"Name", "Email, work", "say \"hi\""};
  AppState st{support::test_env()};
  ASSERT_TRUE(new_file(std::nullopt, std::vector<std::string>{"x", "y"}, st));
  ASSERT_TRUE(new_file((dir / "made" / "people.csv").string(), quoted_headers, st));
  // The 2 is the sheet's row count, not a tab number: this is the third tab opened, and its number
  // would be 4.
  ASSERT_EQ(open_workbook_sheet((dir / "sales.xlsx").string(), "Q1", st), 2u);
  // The real opener loads in the background, so row counts and headers are not final until this
  // returns.
  ASSERT_TRUE(settle());

  struct Loaded {
    std::vector<std::string> headers;
    std::uint64_t rows;
    std::string name;  // or how it begins
  };
  // The blank starting row counts as data, so both new files load with one row.
  const Loaded loaded[] = {
      {{"x", "y"}, 1, "zarnu-new-"}, {quoted_headers, 1, "people.csv"}, {{"region"}, 2, "sales.xlsx (Q1)"}};
  std::vector<fs::path> copies;
  {
    // The lock covers just this block and is released before the tabs are closed below.
    std::lock_guard lock(st.mutex);
    ASSERT_EQ(st.tabs.tabs.size(), 3u);
    EXPECT_EQ(st.tabs.current, 2u);
    for (std::size_t i = 0; i < 3; ++i) {
      Tab& tab = st.tabs.tabs[i];
      // This must come before the header check, because a tab takes over its headers when a
      // finished load is first looked at.
      EXPECT_EQ(ingest_done(tab), std::make_pair(true, loaded[i].rows)) << i;
      EXPECT_EQ(tab.headers, loaded[i].headers);
      EXPECT_TRUE(tab_name(tab).starts_with(loaded[i].name)) << tab_name(tab);
      ASSERT_TRUE(tab.db_path && fs::exists(*tab.db_path));
      copies.push_back(*tab.db_path);
      // A text file is copied into a row store; the private new file and the staged sheet are read where they
      // lie, and are the program's own.
      copies.push_back(i == 1 ? fs::path(*tab.db_path).replace_extension("rows.parquet") : *tab.source);
    }
  }
  // Checked before closing, so that their absence afterwards proves the close deleted them.
  for (const auto& copy : copies) EXPECT_TRUE(fs::exists(copy)) << copy;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(close_tab(0, st));
  for (const auto& copy : copies) EXPECT_FALSE(fs::exists(copy)) << copy;
  EXPECT_TRUE(fs::exists(dir / "made" / "people.csv"));
  EXPECT_TRUE(fs::exists(dir / "sales.xlsx"));
}

TEST(Samples, TheStaffListIsLaidOutAndOpened) {
  AppState st{support::test_env()};
  auto path = open_sample(st, fake_open);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(fs::path(*path), session() / "zarnu-sample" / "sample_people.csv");
  EXPECT_EQ(st.tabs.cur().source, fs::path(*path));
  // Cuts the text at the first line break, so a column name appearing in a data row cannot satisfy
  // the check.
  const auto header = read_text(*path).substr(0, read_text(*path).find('\n'));
  for (const char* column : {"full_name", "email", "department", "salary"})
    EXPECT_NE(header.find(column), std::string::npos) << header;
}

}  // namespace
}  // namespace zarnu::commands

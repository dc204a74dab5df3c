#pragma once

// Tabs built by hand over a working database whose `data` holds generated rows, files written for tabs to open,
// and waits for their background work.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "commands/scan.hpp"
#include "commands/state.hpp"
#include "commands/threads.hpp"
#include "engine/database.hpp"
#include "support/child.hpp"
#include "support/env.hpp"

namespace zarnu::commands::test {

// This test program's scratch folder, which holds its working folder.
inline const std::filesystem::path& work_root() {
  return support::scratch();
}

// A loaded tab of that number: `rows` rows with columns a (i % 7), b (i) and c (the row's md5 when `wide`).
inline Tab loaded_tab(std::uint64_t number, std::uint64_t rows, bool wide = false) {
  work_root();
  Tab tab;
  tab.number = number;
  auto con = engine::memory_db(support::test_env());
  EXPECT_TRUE(con) << con.error();
  std::string sql = "CREATE TABLE t AS SELECT i::BIGINT AS __rid, (i % 7)::VARCHAR AS a, i::VARCHAR AS b, " +
                    std::string(wide ? "md5(i::VARCHAR)" : "'x'") + " AS c FROM range(" + std::to_string(rows) +
                    ") r(i); CREATE VIEW data AS SELECT * FROM t;";
  auto made = con->exec(sql);
  EXPECT_TRUE(made) << made.error();
  tab.conn = std::move(*con);
  tab.load->value.state = Ingest::Done{{"a", "b", "c"}, rows};
  tab.headers = {"a", "b", "c"};
  return tab;
}

// The names of the tab's view objects, sorted.
inline std::vector<std::string> view_objects(engine::Connection& con) {
  auto rows = con.query(
      "SELECT table_name FROM information_schema.tables WHERE table_name LIKE '\\_\\_view\\_%' ESCAPE '\\' "
      "ORDER BY table_name");
  EXPECT_TRUE(rows) << rows.error();
  std::vector<std::string> out;
  if (rows)
    for (const auto& row : rows->cells) out.push_back(row[0].value_or(""));
  return out;
}

// Waits until `done()` holds, at most three minutes.
template <class Done>
bool eventually(Done done) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(180);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A file of these bytes in the scratch folder's "files".
inline std::filesystem::path put(const std::string& name, const std::string& bytes) {
  std::filesystem::path path = support::scratch() / "files" / name;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// Waits until no load or scan works any more.
inline bool settle() {
  return eventually([] { return background_work() == 0; });
}

// Waits until the tab's build state no longer builds.
inline bool built(Tab& tab) {
  return eventually([&] {
    std::lock_guard lock(tab.mat->mutex);
    return !std::holds_alternative<ViewBuild::Building>(tab.mat->value.state);
  });
}

}  // namespace zarnu::commands::test

namespace zarnu::commands::test {
// Runs `body` in a child process once this one has no load or scan in flight: the child inherits their count but
// not their threads, and would wait for them for ever. Earlier tests' scans come back a moment after their last
// command, so they may still be in flight when a test begins.
template <class Body>
void in_quiet_child(Body body) {
  ASSERT_TRUE(settle());
  support::in_child(std::move(body));
}

// Waits until no build or count of any tab runs, their clean-up included.
inline bool settled() {
  return eventually([] { return !background_busy(); });
}
}  // namespace zarnu::commands::test

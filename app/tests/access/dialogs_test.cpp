/*
 * Tests the steps where a dialog's answer turns into a file grant: confirming an overwrite,
 * picking a file to open and picking a place to save. Scripted answers stand in for the user, and
 * the log of questions shows whether a box appeared and what it said. Grants made here go to the
 * table that calls use when none is passed, so they last from one step of a test to the next. The
 * last test swaps the script for dialogs that try the grant table from another thread while they
 * are shown.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "access/grants.hpp"
#include "access/pickers.hpp"
#include "access/support.hpp"
#include "cli/scripted_dialogs.hpp"
#include "files/local_path.hpp"
#include "files/work_dir.hpp"

namespace zarnu::access {
namespace {

using nlohmann::json;
using test::put;
using test::TempDir;

// Scripted dialogs whose log of what was asked can be read back.
struct Scripted {
  // Declared before dialogs because members are initialised in that order and dialogs is handed
  // this stream.
  std::FILE* log = std::tmpfile();
  cli::ScriptedDialogs dialogs;
  explicit Scripted(json answers) : dialogs(std::move(answers), log) {}
  ~Scripted() { std::fclose(log); }
  // The flush and rewind are needed to switch the stream from writing to reading. Each call reads
  // from the start and so returns the whole log; an entry has to fit the line buffer, since every
  // piece read is parsed as one JSON value.
  std::vector<json> asked() {
    std::fflush(log);
    std::rewind(log);
    std::vector<json> out;
    char line[4096];
    while (std::fgets(line, sizeof line, log)) out.push_back(json::parse(line));
    return out;
  }
};

// Folds the three outcomes, consent, refusal and error, into one text, so that a single comparison
// also shows the reason when it fails.
std::string said(const std::expected<bool, std::string>& r) {
  return r ? (*r ? "true" : "false") : r.error();
}

// The script holds no answers and the log must stay empty, so the "true" can only come from the
// grant.
TEST(ConfirmOverwrite, AGrantedDestinationIsConfirmedWithoutAsking) {
  TempDir dir;
  put(dir / "sales.csv", "a\n");
  grant_write(*normalized(dir / "sales.csv"));
  Scripted s(json::array());
  EXPECT_EQ(said(confirm_overwrite(s.dialogs, dir / "sales.csv")), "true");
  EXPECT_TRUE(s.asked().empty());
}

TEST(ConfirmOverwrite, TheBoxAsksAndOnlySaveGrants) {
  TempDir dir;
  put(dir / "sales.csv", "a\n");
  struct Case {
    json answer;
    std::optional<fs::path> copy;
    std::string expected;
    std::string message;
  };
  // The order matters: "Save" grants the path for the rest of the run, so it has to come last or
  // the cases after it would find the file already writable.
  const Case cases[] = {
      {"Cancel", std::nullopt, "false", "Save your changes into sales.csv?"},
      {nullptr, dir / "sales (original).csv", "false",
       "Save your changes into sales.csv? A copy of the original is kept as sales (original).csv in the same folder."},
      {"Save", std::nullopt, "true", "Save your changes into sales.csv?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.dump());
    // Declining leaves the file as ungranted as it was.
    EXPECT_FALSE(write(dir / "sales.csv"));
    Scripted s(json::array({c.answer}));
    EXPECT_EQ(said(confirm_overwrite(s.dialogs, dir / "sales.csv", c.copy)), c.expected);
    auto asked = s.asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["kind"], "message");
    EXPECT_EQ(asked[0]["title"], "Save over the original?");
    EXPECT_EQ(asked[0]["message"], c.message);
  }
  // Consent granted the path for the run: no more boxes.
  EXPECT_TRUE(write(dir / "sales.csv"));
  Scripted again(json::array());
  EXPECT_EQ(said(confirm_overwrite(again.dialogs, dir / "sales.csv")), "true");
}

TEST(ConfirmOverwrite, WhatConsentCannotMakeWritable) {
  TempDir dir;
  {
    Scripted s(json::array({"Save"}));
    // The message with an empty name shows that the box came up before the path was refused:
    // consent is asked for first, and the path is judged after it.
    EXPECT_EQ(said(confirm_overwrite(s.dialogs, dir.path / "..")), "Choose a file name.");
    EXPECT_EQ(s.asked().at(0)["message"], "Save your changes into ?");
  }
  {
    ::setenv("ZARNU_WORK_DIR", (dir / "work").c_str(), 0);
    // The variable is set without overwriting an existing value, so the root is asked for here
    // rather than assumed to lie under dir.
    auto root = files::cache_root();
    ASSERT_TRUE(root) << root.error();
    Scripted s(json::array({"Save"}));
    EXPECT_EQ(said(confirm_overwrite(s.dialogs, *root / "copy.csv")),
              "Choose an output outside Zarnu's private storage.");
  }
  {
    // A button the box does not have is the facility's refusal, answered as it is.
    Scripted s(json::array({"OK"}));
    EXPECT_EQ(said(confirm_overwrite(s.dialogs, dir / "x.csv")), cli::no_answer);
  }
}

TEST(PickOpen, AFileOnANetworkVolumeIsNotGranted) {
  TempDir dir;
  fs::create_directories(dir / "net");
  put(dir / "net" / "a.csv", "a\n");
  const fs::path net = dir / "net";
  // The probe is shared state. It is removed right after the pick, before the expectations, so
  // that what follows is not judged by it.
  files::set_volume_probe([net](const fs::path& p) -> std::optional<files::Volume> {
    return inside(p, net) ? files::Volume::network : files::Volume::local;
  });
  Scripted s(json::array({(net / "a.csv").string()}));
  auto picked = pick_open(Options{}, s.dialogs);
  files::set_volume_probe({});
  EXPECT_EQ(picked ? picked->dump() : picked.error(),
            "Choose a local file. Network volumes are unavailable in offline mode.");
  // With the probe gone the file counts by its real volume, so this refusal shows that the failed
  // pick left no grant behind.
  auto granted = read(net / "a.csv");
  EXPECT_EQ(granted ? "(allowed)" : granted.error(), "Open the original file with the file picker first.");
}

// Dialogs that, while shown, check that another thread can still reach the grant table.
struct Probing final : commands::Dialogs {
  fs::path file;
  bool reached = false;
  bool check() {
    // Detached, so that a held lock fails the test instead of hanging it.
    auto done = std::make_shared<std::promise<void>>();
    // The promise is shared with the thread, which may outlive this call: if the wait times out, a
    // late set_value still finds it alive. The path is copied into the thread for the same reason.
    auto ready = done->get_future();
    std::thread([done, path = file] {
      (void)read(path);
      done->set_value();
    }).detach();
    // Only whether the read returns counts, not its answer; a lock held by the caller would keep
    // it waiting past the 60 seconds.
    reached = ready.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    return reached;
  }
  // This and the two answers below accept, so each caller carries on after the check.
  std::expected<std::optional<std::vector<std::string>>, std::string> open(const commands::OpenDialog&) override {
    check();
    return std::vector<std::string>{file.string()};
  }
  std::expected<std::optional<std::string>, std::string> save(const commands::SaveDialog&) override {
    check();
    return file.string();
  }
  std::expected<std::optional<std::string>, std::string> message(const commands::MessageDialog&) override {
    check();
    return std::string("Save");
  }
};

TEST(Dialogs, AreShownWithNoGrantLockHeld) {
  TempDir dir;
  put(dir / "a.csv", "a\n");
  // The table is loaded and in use before any dialog.
  EXPECT_FALSE(read(dir / "a.csv"));
  Probing p;
  p.file = dir / "a.csv";
  EXPECT_TRUE(pick_open(Options{}, p));
  EXPECT_TRUE(p.reached);
  p.reached = false;
  EXPECT_TRUE(pick_save(Options{}, p));
  EXPECT_TRUE(p.reached);
  p.reached = false;
  // A new name is needed: a path already granted for writing is confirmed without a box, and
  // reached would stay false.
  p.file = dir / "b.csv";
  EXPECT_EQ(said(confirm_overwrite(p, dir / "b.csv")), "true");
  EXPECT_TRUE(p.reached);
}

}  // namespace
}  // namespace zarnu::access

/*
 * Checks how settings are turned into text, read back strictly, and kept sealed on disk. Text goes
 * through from_text, files through load or read_file, and the running program's own copy through
 * current and save. A missing file quietly gives the defaults, while a damaged one gives the
 * defaults with encryption switched on and a notice. The data directory and the cached settings
 * last for a whole run, so the tests that touch them do their work inside in_child, where
 * set_data_dir has to come before the first use of current.
 */
#include "settings/settings.hpp"

#include <gtest/gtest.h>

#include "support/child.hpp"
#include "support/temp_dir.hpp"
#include "vault/artifact.hpp"
#include "vault/data_dir.hpp"
#include "vault/store.hpp"

namespace zarnu::settings {
namespace {

using support::in_child;
using support::read_text;
using support::TempDir;
using support::write_text;

// Two spaces of indent, keys in a fixed order, an empty list kept on one line and no newline at
// the end. The saved file is compared with this same layout, so a change here changes what is
// stored.
const std::string DEFAULT_PRETTY =
    "{\n"
    "  \"warn_before_export\": true,\n"
    "  \"hold_back_flagged\": true,\n"
    "  \"date_format\": \"%Y-%m-%d\",\n"
    "  \"date_reading\": \"dmy\",\n"
    "  \"confirm_before_deleting\": true,\n"
    "  \"reopen_last_files\": true,\n"
    "  \"toolbar_hidden\": [],\n"
    "  \"encrypt_working_copies\": false\n"
    "}";

TEST(Settings, WritesTheFixedLayouts) {
  EXPECT_EQ(pretty(Settings{}), DEFAULT_PRETTY);
  Settings s;
  // The second name holds a quote mark, so the compact text must show it escaped as a\"b and both
  // readers must undo that.
  s.toolbar_hidden = {"sort", "a\"b"};
  s.encrypt_working_copies = true;
  EXPECT_EQ(compact(s),
            "{\"warn_before_export\":true,\"hold_back_flagged\":true,\"date_format\":\"%Y-%m-%d\","
            "\"date_reading\":\"dmy\",\"confirm_before_deleting\":true,\"reopen_last_files\":true,"
            "\"toolbar_hidden\":[\"sort\",\"a\\\"b\"],\"encrypt_working_copies\":true}");
  EXPECT_EQ(*from_text(pretty(s)), s);
  EXPECT_EQ(*from_text(compact(s)), s);
}

TEST(Settings, ReadsStrictly) {
  Settings warn_off;
  warn_off.warn_before_export = false;
  Settings two;
  two.warn_before_export = false;
  two.hold_back_flagged = false;
  // Filled by position, so the values follow the order of the fields. The array form in the cases
  // below relies on that same order.
  Settings all{false, false, "%d", "mdy", false, false, {"x"}, true};
  struct Case {
    std::string text;
    std::optional<Settings> expected;  // none: unreadable
  };
  // An object may leave keys out or carry unknown ones, even nested, and a leading byte order mark
  // is skipped. An array is read by position: two elements set the first two fields and the rest
  // keep their defaults, eight fill everything, and a ninth is refused. Null does not count as
  // absent, a repeated key is refused even when both values agree, and nothing but white space may
  // follow the value. Keys are case-sensitive, so "Warn_before_export" is just an unknown key and
  // its false is ignored.
  const std::vector<Case> cases = {
      {"{}", Settings{}},
      {" {\"warn_before_export\": false}\n", warn_off},
      {"{\"unknown\": {\"deep\": [null]}, \"warn_before_export\": false}", warn_off},
      {"\xEF\xBB\xBF{\"warn_before_export\": false}", warn_off},
      {"[false, false]", two},
      {"[false,false,\"%d\",\"mdy\",false,false,[\"x\"],true]", all},
      {"[false,false,\"%d\",\"mdy\",false,false,[\"x\"],true,1]", std::nullopt},
      {"{\"warn_before_export\": false, \"warn_before_export\": false}", std::nullopt},
      {"{\"date_format\": null}", std::nullopt},
      {"{\"warn_before_export\": \"no\"}", std::nullopt},
      {"{\"toolbar_hidden\": \"sort\"}", std::nullopt},
      {"{\"Warn_before_export\": false}", Settings{}},
      {"{} x", std::nullopt},
      {"{}{}", std::nullopt},
      {"\"text\"", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = from_text(c.text);
    if (c.expected) {
      ASSERT_TRUE(got) << c.text << ": " << got.error();
      EXPECT_EQ(*got, *c.expected) << c.text;
    } else {
      EXPECT_FALSE(got) << c.text;
    }
  }
  EXPECT_TRUE(from_argument(nlohmann::json::parse(R"({"encrypt_working_copies":true})"))->encrypt_working_copies);
  EXPECT_FALSE(from_argument(nlohmann::json(3)));
}

TEST(Settings, LoadFallsBackToDefaultsAndSaysWhy) {
  TempDir dir;
  EXPECT_EQ(load(dir / "settings.json"), Settings{});
  // A file that does not exist is the normal first start, so it gives no notice, unlike a damaged
  // one.
  EXPECT_FALSE(read_file(dir / "settings.json").notice);
  EXPECT_FALSE(std::filesystem::exists(dir / "settings.json")) << "reading never creates the file";

  write_text(dir / "settings.json", "{\"reopen_last_files\": false}");
  Settings expected;
  expected.reopen_last_files = false;
  EXPECT_EQ(load(dir / "settings.json"), expected);
  // The load just above did the sealing, and the load below must then get the same settings out of
  // the sealed bytes.
  EXPECT_EQ(read_text(dir / "settings.json").substr(0, 8), "ZARNUENC") << "an older plaintext file is sealed";
  EXPECT_EQ(load(dir / "settings.json"), expected);

  // Three kinds of damage: JSON with a null where a flag belongs, a file of 1,048,577 bytes, which
  // is one more than 1 << 20, and a sealed file's opening followed by filler.
  for (const std::string& bad : {std::string("{\"reopen_last_files\": null}"), std::string(1048577, ' '),
                                 std::string("ZARNUENC\1") + std::string(40, 'x')}) {
    write_text(dir / "settings.json", bad);
    // Capture has to start before read_file, which reports the path on stderr, and it is ended
    // again in each pass so that one file's message cannot satisfy the check for the next.
    testing::internal::CaptureStderr();
    // A damaged file may have held the encryption flag: the defaults, but encrypted.
    Settings damaged;
    damaged.encrypt_working_copies = true;
    auto loaded = read_file(dir / "settings.json");
    EXPECT_EQ(loaded.settings, damaged);
    EXPECT_EQ(loaded.notice, "The settings file " + (dir / "settings.json").string() +
                                 " could not be read, so the default settings are used and working copies are "
                                 "encrypted.");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find((dir / "settings.json").string()), std::string::npos) << said;
  }
}

TEST(Settings, CurrentAndSaveWithoutADataDirectory) {
  in_child([]() -> std::string {
    if (current() != Settings{}) return "not the defaults";
    auto saved = save(Settings{});
    // The error is only looked at when saved is empty, since a successful result has none to
    // compare.
    if (saved || saved.error() != "there is nowhere to keep settings on this machine") return "save did not refuse";
    return "";
  });
}

TEST(Settings, SavedSealedAndCachedForTheRun) {
  TempDir dir;
  // Neither folder exists yet, so current has to cope with that and save has to create both.
  const auto data = dir / "not" / "yet";
  in_child([&]() -> std::string {
    set_data_dir(data);
    if (current() != Settings{}) return "a fresh folder did not give the defaults";
    Settings mine;
    mine.date_reading = "mdy";
    mine.toolbar_hidden = {"chart"};
    auto saved = save(mine);
    if (!saved) return saved.error();
    const std::string stored = read_text(data / "settings.json");
    if (stored.substr(0, 8) != "ZARNUENC") return "stored in the clear";
    // "mdy" is not the default reading, so finding it in the raw bytes would mean that this very
    // value was stored unsealed.
    if (stored.find("mdy") != std::string::npos) return "plaintext on disk";
    auto plain = vault::read_or_legacy(data / "settings.json", "settings", 1 << 20);
    if (!plain || std::string(plain->bytes.begin(), plain->bytes.end()) != pretty(mine)) return "not the pretty form";
    // A change made from outside is not seen during the run.
    if (!vault::write(data / "settings.json", "settings", vault::as_bytes("{}"))) return "could not rewrite";
    // Nothing called current between save and the outside rewrite, so this value must have come
    // from save itself. Reading the file again would give the defaults, because it now holds only
    // {}.
    if (current() != mine) return "the cache was not kept";
    return "";
  });
}

}  // namespace
}  // namespace zarnu::settings

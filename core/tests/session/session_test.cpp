// Saved records of a tab's steps: the checks before a record is trusted, its exact text, and the file around it.
#include <gtest/gtest.h>

#include <string>

#include "session/file.hpp"
#include "session/session.hpp"
#include "support/child.hpp"
#include "support/temp_dir.hpp"
#include "vault/data_dir.hpp"

namespace zarnu::session {
namespace {

using state::Op;
using support::read_text;
using support::TempDir;
using support::write_text;

// Without an op the step is either the opened file, when its id is 0, or a removed step that keeps
// its place. The last field, the step's name, is left empty.
SavedNode step(std::uint32_t id, std::optional<std::uint32_t> parent, std::optional<Op> op = std::nullopt) {
  return SavedNode{id, parent, std::move(op), std::nullopt};
}

Op sort(const std::string& col) {
  return Op{Op::Sort{col, false}};
}

// The format and version keep their defaults, and nothing is checked here, so the tests can build
// records that validate must refuse.
Session record(std::vector<SavedNode> nodes, std::uint32_t current) {
  Session s;
  s.source = Source{"/data/people.csv", 2000, 60};
  s.nodes = std::move(nodes);
  s.current = current;
  return s;
}

// It ends in a space because each case appends its reason in brackets.
const std::string DAMAGED = "This session file is damaged, so it cannot be opened ";

// A step's id must equal its position, and its parent must be an earlier id, so a step that is its
// own parent already points forwards. A removed step may stay in the list and even be a parent's
// child, but it cannot be the current one: the same kind of step 2 passes when current is 3 and is
// refused when current is 2.
TEST(SessionValidate, RefusesEachFaultWithItsSentence) {
  // A record is held to version 1, while the file around it has a version of its own, 2. The
  // foreign format below differs by one capital letter, so the comparison takes case into account.
  Session newer = record({step(0, {})}, 0);
  newer.version = 2;
  Session foreign = record({step(0, {})}, 0);
  foreign.format = "Zarnu-session";
  const struct {
    const char* what;
    Session s;
    std::optional<std::string> says;
  } cases[] = {
      {"the opened file alone", record({step(0, {})}, 0), std::nullopt},
      {"a removed step kept", record({step(0, {}), step(1, 0, sort("a")), step(2, 1), step(3, 1, sort("b"))}, 3),
       std::nullopt},
      {"foreign format", foreign, "This is not a Zarnu session file."},
      {"newer record", newer, "this session was saved by a newer version of Zarnu (format 2, this build reads 1)"},
      {"no steps", record({}, 0), "This session file has no history in it."},
      {"first id", record({step(1, {})}, 0), DAMAGED + "(its history is out of order)."},
      {"first parent", record({step(0, 0)}, 0), DAMAGED + "(its first step has a parent)."},
      {"gap", record({step(0, {}), step(2, 0, sort("a"))}, 0), DAMAGED + "(its history is out of order)."},
      {"two starts", record({step(0, {}), step(1, {}, sort("a"))}, 0),
       DAMAGED + "(it has more than one starting point)."},
      {"own parent", record({step(0, {}), step(1, 1, sort("a"))}, 0), DAMAGED + "(its history points forwards)."},
      {"first has op", record({step(0, {}, sort("a"))}, 0), DAMAGED + "(its first step is not the opened file)."},
      {"current past end", record({step(0, {}), step(1, 0, sort("a"))}, 2),
       DAMAGED + "(it points at a step that is not there)."},
      {"current removed", record({step(0, {}), step(1, 0, sort("a")), step(2, 1)}, 2),
       DAMAGED + "(it points at a step that is not there)."},
      {"reading", record({step(0, {}), step(1, 0, Op{Op::DateFormat{"d", "%Y-%m-%d", "ymd"}})}, 1),
       "the session file reads a date column as \"ymd\", which is not a reading I know"},
  };
  for (const auto& c : cases) EXPECT_EQ(validate(c.s), c.says) << c.what;

  // Only the start is compared, because the sentence goes on with the reason the pattern was
  // refused.
  auto bad_pattern = validate(record({step(0, {}), step(1, 0, Op{Op::DateFormat{"d", "", "dmy"}})}, 1));
  ASSERT_TRUE(bad_pattern);
  EXPECT_TRUE(bad_pattern->starts_with("the session file has an unusable date format: ")) << *bad_pattern;
}

// The policy is applied in restore, so a saved step cannot do what the policy forbids. The pattern
// "*ssn*" matches ssn and not name. The second unmask must therefore pass, which shows that the
// lock is refused and not the operation itself. The callback returns an empty text when everything
// held.
TEST(SessionValidate, AHistoryCannotUnmaskAColumnThePolicyLocks) {
  TempDir dir;
  write_text(dir / "redaction-policy.json", R"({"columns": ["*ssn*"], "mode": "hash"})");
  support::in_child([&]() -> std::string {
    set_data_dir(dir.path());
    auto unmasked = restore(record({step(0, {}), step(1, 0, Op{Op::Unmask{"ssn"}})}, 1));
    if (unmasked) return "a locked column was unmasked by a saved step";
    if (unmasked.error() != "Your organisation keeps ssn hidden, so it cannot be shown here.") return unmasked.error();
    if (!restore(record({step(0, {}), step(1, 0, Op{Op::Unmask{"name"}})}, 1))) return "an unlocked column refused";
    return "";
  });
}

// The tree ends up with four nodes: the opened file, the sort, the removed drop of b and the drop
// of c. The removed one has to be saved too, since leaving it out would shift later ids away from
// their positions and validate would refuse the record.
TEST(SessionRecord, CapturesAndRestoresTheWholeTree) {
  state::Timeline t;
  t.apply(sort("a"));
  t.apply(Op{Op::DropColumn{"b"}});
  ASSERT_TRUE(t.rename(1, "first sort"));
  ASSERT_TRUE(t.remove(2));
  t.apply(Op{Op::DropColumn{"c"}});
  const Session s = capture(t, Source{"/x.csv", 10, 2}, {{"a", 120}});
  ASSERT_EQ(s.nodes.size(), t.nodes.size());
  EXPECT_EQ(s.nodes[2].op, std::nullopt) << "a removed step stays in the list";
  EXPECT_EQ(s.current, t.current);

  auto back = restore(s);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->current, t.current);
  ASSERT_EQ(back->nodes.size(), t.nodes.size());
  for (std::size_t i = 0; i < t.nodes.size(); ++i) {
    // A record does not carry the step times, so restored nodes have 0 there and the expected copy
    // is set to match before comparing.
    auto expected = t.nodes[i];
    expected.at = 0;
    EXPECT_EQ(back->nodes[i], expected) << i;
  }
  EXPECT_EQ(back->view(), t.view());

  // restore runs the same checks as validate. Step 1 has no op and counts as removed, so it cannot
  // be current.
  auto refused = record({step(0, {}), step(1, 0)}, 1);
  EXPECT_EQ(restore(refused).error(), DAMAGED + "(it points at a step that is not there).");
}

// The whole text is fixed here, including key order and indentation, so a change to the layout
// shows at once. A missing parent or op is written as null, but a missing name is left out, as
// step 0 shows.
TEST(SessionFileText, IsIndentedAndReadsBack) {
  Session s = record({step(0, {}), SavedNode{1, 0, Op{Op::Unsort{}}, "tidy"}}, 1);
  const std::string text = file_text(SessionFile::make({s}, 0));
  EXPECT_EQ(text, R"({
  "format": "zarnu-session",
  "version": 2,
  "tabs": [
    {
      "format": "zarnu-session",
      "version": 1,
      "source": {
        "path": "/data/people.csv",
        "bytes": 2000,
        "rows": 60
      },
      "nodes": [
        {
          "id": 0,
          "parent": null,
          "op": null
        },
        {
          "id": 1,
          "parent": 0,
          "op": {
            "type": "unsort"
          },
          "name": "tidy"
        }
      ],
      "current": 1,
      "widths": []
    }
  ],
  "active": 0
})");
  auto back = from_text(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->tabs, std::vector<Session>{s});
}

TEST(SessionFileText, ReadsStrictlyWithThePartsSentences) {
  const Session one = record({step(0, {})}, 0);
  // The fields are set directly because SessionFile::make would change an active index outside the
  // tabs, and the tests need such a file.
  auto file_of = [](const std::vector<Session>& tabs, std::uint64_t active) {
    SessionFile f;
    f.tabs = tabs;
    f.active = active;
    return file_text(f);
  };
  // Only the first match is changed, and the file's own keys come before those of its tabs, so the
  // format and version cases alter the file and not a record. If the searched text is absent,
  // replace throws, so an outdated pattern cannot pass unnoticed.
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  Session newer_record = one;
  newer_record.version = 2;
  Session broken = record({step(0, {}), step(1, {}, sort("a"))}, 0);
  const std::string good = file_of({one, one}, 5);
  // This writes a record on its own, without the file around it, which is the form older builds
  // saved. It goes through the same validation as a tab, so its refusal is the detailed sentence.
  json::Writer w(json::Layout::pretty);
  write(w, broken);
  const std::string broken_record = w.take();

  // Faults in the JSON itself, such as a repeated key, a wrong type, an unknown operation or text
  // after the end, share one general sentence. Versions, formats and damaged histories keep their
  // own.
  const struct {
    const char* what;
    std::string text;
    std::string says;
  } refusals[] = {
      {"newer file", replaced(good, "\"version\": 2", "\"version\": 3"),
       "this session was saved by a newer version of Zarnu (format 3, this build reads 2)"},
      {"newer record", file_of({newer_record}, 0),
       "this session was saved by a newer version of Zarnu (format 2, this build reads 1)"},
      {"no tabs", file_of({}, 0), "This session file has no files in it."},
      {"foreign", replaced(good, "\"format\": \"zarnu-session\"", "\"format\": \"zarnu\""),
       "This is not a Zarnu session file."},
      {"repeated key", replaced(good, "\"active\": 5", "\"active\": 5, \"active\": 1"),
       "that file is not a Zarnu session"},
      {"unknown operation",
       replaced(file_of({record({step(0, {}), step(1, 0, sort("a"))}, 1)}, 0), "\"sort\"", "\"teleport\""),
       "that file is not a Zarnu session"},
      {"wrong type", replaced(good, "\"active\": 5", "\"active\": \"5\""), "that file is not a Zarnu session"},
      {"trailing", good + " x", "that file is not a Zarnu session"},
      {"damaged lone record", broken_record, DAMAGED + "(it has more than one starting point)."},
  };
  for (const auto& r : refusals) {
    auto read = from_text(r.text);
    ASSERT_FALSE(read) << r.what;
    EXPECT_EQ(read.error(), r.says) << r.what;
  }

  // Active is read as it stands; made anew it is held to the tabs.
  EXPECT_EQ(from_text(good)->active, 5u);
  EXPECT_EQ(SessionFile::make({one, one}, 5).active, 0u);
  // An older build's single record, with unknown keys and without names, opens as one tab.
  auto lone = from_text(R"({"widths":[["a",80]],"current":0,"nodes":[{"id":0}],"extra":1,
    "source":{"path":"p","bytes":1,"rows":1},"version":1,"format":"zarnu-session"})");
  // Its only node has just an id, so parent and op may be left out as well as written as null.
  ASSERT_TRUE(lone) << lone.error();
  ASSERT_EQ(lone->tabs.size(), 1u);
  EXPECT_EQ(lone->active, 0u);
  EXPECT_EQ(lone->tabs[0].widths, (Widths{{"a", 80}}));
}

TEST(SessionWarning, NamesTheFileAndItsSizes) {
  EXPECT_EQ(warning({SourceCheck::Unchanged{}}, "/a.csv"), std::nullopt);
  EXPECT_EQ(warning({SourceCheck::Missing{}}, "/a.csv"),
            "The file this session was built on is no longer at /a.csv. Open it again to carry on.");
  EXPECT_EQ(warning({SourceCheck::Changed{2000, 3000}}, "/a.csv"),
            "/a.csv has changed since this session was saved (2 KB then, 3 KB now). The steps have been restored, but "
            "they may no longer mean the same thing.");
  // Units go by thousands, and the unit is chosen before rounding: 999,999 is still below a
  // million, so it shows as "1000 KB" and not as "1.0 MB". Kilobytes are whole numbers and
  // megabytes have one decimal, so 12,345,678 becomes 12.3 MB.
  const std::pair<std::uint64_t, const char*> sizes[] = {
      {999, "999 bytes"}, {1000, "1 KB"}, {999'999, "1000 KB"}, {1'000'000, "1.0 MB"}, {12'345'678, "12.3 MB"}};
  for (const auto& [bytes, text] : sizes) {
    auto said = warning({SourceCheck::Changed{bytes, 0}}, "f");
    EXPECT_NE(said->find(std::string("(") + text + " then"), std::string::npos) << *said;
  }
}

// The stored bytes start with a marker and do not contain the column name. A file of plain JSON is
// still accepted, and reading it leaves it as it was on disk.
TEST(SessionFileOnDisk, IsSealedAndOpensOlderPlaintext) {
  TempDir dir;
  const SessionFile file = SessionFile::make({record({step(0, {}), step(1, 0, sort("secret_col"))}, 1)}, 0);
  ASSERT_TRUE(write_file(dir / "s.zarnu", file));
  const std::string stored = read_text(dir / "s.zarnu");
  EXPECT_EQ(stored.substr(0, 8), "ZARNUENC");
  EXPECT_EQ(stored.find("secret_col"), std::string::npos);
  EXPECT_EQ(read_file(dir / "s.zarnu"), file);

  write_text(dir / "old.zarnu", file_text(file));
  EXPECT_EQ(read_file(dir / "old.zarnu"), file);
  EXPECT_EQ(read_text(dir / "old.zarnu").substr(0, 1), "{") << "an older file is not sealed again by reading it";

  std::string damaged = stored;
  // XOR with a value other than zero is certain to change the byte. The reader must then refuse
  // the file and not return altered steps.
  damaged[damaged.size() - 3] ^= 0x55;
  write_text(dir / "bad.zarnu", damaged);
  EXPECT_EQ(read_file(dir / "bad.zarnu").error(),
            "could not open the session: Private work is damaged or protected by a different key");
  // One byte over the cap is enough. The content is only spaces, so the message about size shows
  // that the limit is what stopped it.
  write_text(dir / "big.zarnu", std::string(READ_CAP + 1, ' '));
  EXPECT_EQ(read_file(dir / "big.zarnu").error(), "could not open the session: Private work is too large to open");
  // The rest of the message depends on the system, so only the start is compared here and below.
  // The write into folders that do not exist fails because write_file does not create them.
  EXPECT_TRUE(read_file(dir / "none.zarnu").error().starts_with("could not open the session: "));
  EXPECT_TRUE(write_file(dir / "no" / "such" / "s.zarnu", file).error().starts_with("could not save the session: "));
}

}  // namespace
}  // namespace zarnu::session

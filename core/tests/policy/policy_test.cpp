/*
 * Checks the redaction policy from pattern matching up to a policy file in the data directory. The
 * first tests call the matching and answering functions on values built in memory; the next reads
 * files that are absent, valid, damaged or too large. The last uses the process-wide answers,
 * which depend on set_data_dir, and so runs each scenario in a child. Across all of them, having
 * no policy means full mode and no locks.
 */
#include "policy/policy.hpp"

#include <gtest/gtest.h>

#include "support/child.hpp"
#include "support/temp_dir.hpp"
#include "vault/data_dir.hpp"

namespace zarnu::policy {
namespace {

using support::in_child;
using support::read_text;
using support::TempDir;
using support::write_text;

TEST(Policy, GlobMatchesOnlyStarsAndAsciiCase) {
  struct Case {
    std::string pattern, name;
    bool matches;
  };
  // A star matches any run of bytes, even an empty one, while a question mark and brackets are
  // plain characters. For "*_id" on "user_id_id" the first "_id" found is not at the end, so the
  // matcher has to try again further on. Only ASCII letters fold: the accented capital ends in
  // byte 89 and the small one in A9, so they differ.
  const std::vector<Case> cases = {
      {"Email", "EMAIL", true},
      {"Email", "email", true},
      {"Email", "e-mail", false},
      {"Email", "emails", false},
      {"email*", "Email_Work", true},
      {"*_id", "user_id", true},
      {"*_id", "user_id_id", true},
      {"*_id", "user_idx", false},
      {"*ssn*", "the_SSN_col", true},
      {"*ssn*", "sn", false},
      {"ab*b", "ab", false},
      {"ab*b", "abb", true},
      {"a*b*c", "axxbyyc", true},
      {"a*c*b", "abc", false},
      {"a**b", "ab", true},
      {"*", "", true},
      {"*", "anything", true},
      {"", "", true},
      {"", "x", false},
      {"?", "a", false},
      {"[a]", "[A]", true},
      {"\xC3\x89*", "\xC3\xA9t\xC3\xA9", false},
      {"\xC3\x89*", "\xC3\x89t\xC3\xA9", true},
  };
  for (const auto& c : cases) EXPECT_EQ(glob(c.pattern, c.name), c.matches) << c.pattern << " ~ " << c.name;
}

TEST(Policy, AnswersForAPolicyAndForNone) {
  // With no policy the questions still have answers: the default mode, nothing locked and no
  // refusal.
  const std::optional<Policy> none;
  EXPECT_EQ(mode(none), "full");
  EXPECT_FALSE(locks_column(none, "email"));
  EXPECT_FALSE(locks_kind(none, "ssn"));
  EXPECT_FALSE(refuse_unmask(none, "email"));

  // The fields are column patterns, kinds, mode, note and the encryption demand. The empty pattern
  // matches only a column with an empty name, so it does not lock the others.
  std::optional<Policy> p = Policy{{"*email*", ""}, {"SSN", "e\xC3\x89"}, "blur", "", false};
  EXPECT_EQ(mode(p), "blur");
  EXPECT_TRUE(locks_column(p, "Work_Email"));
  EXPECT_TRUE(locks_column(p, ""));
  EXPECT_FALSE(locks_column(p, "phone"));
  // Kinds are compared whole, ignoring ASCII case only: a leading space or an accented letter in
  // the other case makes a different kind.
  EXPECT_TRUE(locks_kind(p, "ssn"));
  EXPECT_FALSE(locks_kind(p, " ssn"));
  EXPECT_TRUE(locks_kind(p, "E\xC3\x89"));
  EXPECT_FALSE(locks_kind(p, "e\xC3\xA9"));
  EXPECT_FALSE(locks_kind(p, "email")) << "kinds are not patterns";

  struct Case {
    std::string note, sentence;
  };
  // The note is trimmed before it is added, including the no-break space, so a note of blanks
  // leaves the sentence without a dangling space.
  for (const Case& c : {Case{"", "Your organisation keeps Work_Email hidden, so it cannot be shown here."},
                        Case{"  \t ", "Your organisation keeps Work_Email hidden, so it cannot be shown here."},
                        Case{"\u00a0 Ask the data office. \n",
                             "Your organisation keeps Work_Email hidden, so it cannot be shown here. Ask the data "
                             "office."}}) {
    p->note = c.note;
    EXPECT_EQ(refuse_unmask(p, "Work_Email"), c.sentence);
  }
  EXPECT_FALSE(refuse_unmask(p, "ssn")) << "only column patterns refuse";
}

TEST(Policy, ReadsStrictlyAndCountsOnlyARealPolicy) {
  TempDir dir;
  const auto file = dir / "redaction-policy.json";
  // A damaged file stands for a policy that demands encryption and locks nothing.
  enum class Gives { none, policy, damaged };
  struct Case {
    std::string text;
    Gives gives;
  };
  // A mode or a note alone does not count as a policy, as it locks and demands nothing. Unknown
  // keys and a leading byte order mark are accepted, and a list gives the fields by position, so a
  // sixth entry is damage. So are a null note, a string in place of a list, a repeated key and
  // text after the closing brace.
  const std::vector<Case> cases = {
      {"{}", Gives::none},
      {"{\"mode\": \"hash\", \"note\": \"n\"}", Gives::none},
      {"{\"encrypt_working_copies\": true}", Gives::policy},
      {" \n{\"columns\": [\"email\"], \"other\": 1}", Gives::policy},
      {"\xEF\xBB\xBF{\"kinds\": [\"ssn\"]}", Gives::policy},
      {"[[\"email\"]]", Gives::policy},
      {"[[], [], \"full\", \"\", false, 1]", Gives::damaged},
      {"{\"columns\": [\"email\"], \"note\": null}", Gives::damaged},
      {"{\"columns\": \"email\"}", Gives::damaged},
      {"{\"columns\": [\"a\"], \"columns\": [\"b\"]}", Gives::damaged},
      {"{\"columns\": [\"email\"]} x", Gives::damaged},
  };
  const std::string sentence = "The organisation's redaction policy " + file.string() +
                               " could not be read, so no redaction policy applies and working copies are encrypted.";
  for (const auto& c : cases) {
    write_text(file, c.text);
    // Capture starts right before the read and ends right after it, so the text checked below
    // belongs to this file alone.
    testing::internal::CaptureStderr();
    auto loaded = read_file(file);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(loaded.policy.has_value(), c.gives != Gives::none) << c.text;
    EXPECT_EQ(loaded.notice.has_value(), c.gives == Gives::damaged) << c.text;
    if (c.gives != Gives::damaged) continue;
    EXPECT_EQ(loaded.notice, sentence);
    EXPECT_NE(said.find(file.string()), std::string::npos) << said;
    ASSERT_TRUE(loaded.policy);
    EXPECT_TRUE(loaded.policy->encrypt_working_copies);
    EXPECT_FALSE(locks_column(loaded.policy, "email"));
    EXPECT_EQ(mode(loaded.policy), "full");
  }
  // A missing file is not a damaged one: it gives no policy and no notice, so encryption is not
  // demanded.
  EXPECT_FALSE(load(dir / "missing.json"));
  EXPECT_FALSE(read_file(dir / "missing.json").notice);

  // At the cap it reads; one byte more is damaged, and the reason is said.
  const std::string body = "{\"kinds\": [\"ssn\"]}";
  // Padding with spaces keeps the JSON valid, so the size alone decides: 1048576 bytes are read,
  // 1048577 are not.
  write_text(file, body + std::string(1048576 - body.size(), ' '));
  auto at_cap = load(file);
  EXPECT_TRUE(at_cap && !at_cap->kinds.empty());
  write_text(file, body + std::string(1048577 - body.size(), ' '));
  testing::internal::CaptureStderr();
  auto over = read_file(file);
  EXPECT_TRUE(over.notice && over.policy && over.policy->kinds.empty());
  EXPECT_NE(testing::internal::GetCapturedStderr().find(file.string()), std::string::npos);
}

TEST(Policy, PlaintextIsSealedInPlaceAndDemandsEncryption) {
  TempDir dir;
  write_text(
      dir / "redaction-policy.json",
      "{\"columns\": [\"*email*\"], \"mode\": \"hash\", \"note\": \" Ask IT. \", \"encrypt_working_copies\": true}");
  // The first pass meets the plaintext file and the second the sealed one it left behind; both
  // must give the same answers.
  for (int run = 0; run < 2; ++run) {
    // The child returns an empty string when all is well, or else the reason for the failure.
    in_child([&]() -> std::string {
      set_data_dir(dir.path());
      if (!demands_encryption()) return "encryption not demanded";
      if (mode() != "hash") return "mode " + mode();
      if (!locks_column("Email") || locks_kind("ssn")) return "wrong locks";
      if (refuse_unmask("Email") != "Your organisation keeps Email hidden, so it cannot be shown here. Ask IT.")
        return "wrong refusal";
      // Checked after the questions above, so that the policy has been read by the time its file
      // is examined.
      if (read_text(dir / "redaction-policy.json").substr(0, 8) != "ZARNUENC") return "not sealed in place";
      return "";
    });
  }
  // No data directory is set in this child, so the answers must be those of having no policy.
  in_child([]() -> std::string {
    if (current() || demands_encryption() || mode() != "full") return "a policy without a data directory";
    return "";
  });

  // A policy that locks columns but asks for nothing more leaves the user's choice alone.
  TempDir locks_only;
  write_text(locks_only / "redaction-policy.json", "{\"columns\": [\"*\"]}");
  in_child([&]() -> std::string {
    set_data_dir(locks_only.path());
    if (!current()) return "no policy";
    // The star locks all columns, yet encryption must stay off: the file leaves out that field,
    // and locks alone do not imply it.
    if (demands_encryption()) return "encryption demanded";
    return "";
  });
}

}  // namespace
}  // namespace zarnu::policy

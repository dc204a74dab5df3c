/*
 * Checks operation(), which answers a refusal sentence for a spreadsheet operation or nullopt when
 * it is allowed. The first test hands it a policy directly, and the second leaves the policy out
 * so that it must come from the data folder.
 */
#include <gtest/gtest.h>

#include "dates/pattern.hpp"
#include "policy/policy.hpp"
#include "query_guard/guard.hpp"
#include "support/child.hpp"
#include "support/temp_dir.hpp"
#include "vault/data_dir.hpp"

namespace zarnu::query_guard {
namespace {

using state::Op;

// Locks two name patterns to the mode `hash`. Matching ignores case, so `Customer_SSN` and `EMAIL`
// are locked and `phone` is not. The note ends the sentence that refuses an unmask.
policy::Policy ssn_policy() {
  policy::Policy p;
  p.columns = {"*ssn*", "email"};
  p.mode = "hash";
  p.note = "Ask IT.";
  return p;
}

TEST(Operation, ChecksFormulasMasksUnmasksAndDates) {
  const std::optional<policy::Policy> none;
  const std::optional<policy::Policy> ssn = ssn_policy();
  // The policy is a pointer to one of the two locals above, which outlive the table.
  struct Case {
    Op op;
    const std::optional<policy::Policy>* policy;
    std::optional<std::string> refusal;
  };
  // `blur` on the locked column `ssn` gets the sentence about unknown styles, so the style is
  // judged before the policy. A locked column refuses even `full`, because only the policy's own
  // mode fits. Styles and date readings are case-sensitive: `Full` and `DMY` are refused.
  const std::vector<Case> cases = {
      {Op::AddColumn{"total", "a + b", std::nullopt}, &none, std::nullopt},
      {Op::AddColumn{"total", "a) FROM data --", std::nullopt}, &none, "A formula must be one expression."},
      {Op::AddColumn{"total", "(SELECT * FROM data)", std::nullopt}, &none,
       "Queries can only use the current spreadsheet view."},
      {Op::Mask{"ssn", "full"}, &none, std::nullopt},
      {Op::Mask{"ssn", "Full"}, &none, "'Full' is not a masking style Zarnu knows."},
      {Op::Mask{"ssn", "blur"}, &ssn, "'blur' is not a masking style Zarnu knows."},
      {Op::Mask{"Customer_SSN", "hash"}, &ssn, std::nullopt},
      {Op::Mask{"Customer_SSN", "last4"}, &ssn, "This column uses your organisation's redaction policy."},
      {Op::Mask{"EMAIL", "full"}, &ssn, "This column uses your organisation's redaction policy."},
      {Op::Mask{"phone", "last4"}, &ssn, std::nullopt},
      {Op::Unmask{"ssn"}, &none, std::nullopt},
      {Op::Unmask{"phone"}, &ssn, std::nullopt},
      {Op::Unmask{"my_ssn"}, &ssn, "Your organisation keeps my_ssn hidden, so it cannot be shown here. Ask IT."},
      {Op::DateFormat{"when", "%d/%m/%Y", "dmy"}, &none, std::nullopt},
      {Op::DateFormat{"when", "%Y-%m-%d", "mdy"}, &none, std::nullopt},
      {Op::DateFormat{"when", "%Y-%m-%d", "ymd"}, &none, "'ymd' is not a way of reading a date"},
      {Op::DateFormat{"when", "%Y-%m-%d", "DMY"}, &none, "'DMY' is not a way of reading a date"},
      {Op::Sort{"a", true}, &ssn, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(operation(c.op, *c.policy), c.refusal) << c.op.compact();

  // The pattern is judged before the reading.
  auto bad_pattern = operation(Op::DateFormat{"when", "", "ymd"}, none);
  // Needed before the comparison, since two empty optionals would also be equal.
  ASSERT_TRUE(bad_pattern);
  EXPECT_EQ(bad_pattern, dates::valid_pattern(""));
}

TEST(Operation, UsesTheOrganisationsPolicyOfThisRun) {
  support::TempDir dir;
  support::write_text(dir / "redaction-policy.json", R"({"columns": ["*ssn*"], "mode": "hash"})");
  // The data folder is set inside the child. An empty string means success; other answers name the
  // check that failed.
  support::in_child([&]() -> std::string {
    set_data_dir(dir.path());
    if (operation(Op::Mask{"ssn", "hash"})) return "the policy's own mode refused";
    if (operation(Op::Mask{"ssn", "first"}) != "This column uses your organisation's redaction policy.")
      return "a weaker mode allowed";
    if (operation(Op::Mask{"name", "first"})) return "an unlocked column refused";
    if (!operation(Op::Unmask{"SSN"})) return "an unmask of a locked column allowed";
    return "";
  });
}

}  // namespace
}  // namespace zarnu::query_guard

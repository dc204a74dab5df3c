/*
 * Checks which masks apply to a view once locked columns are counted in. A view is built by
 * replaying steps, locked_by_policy picks the locked headings, and masks_in_force joins both into
 * one map from column to mode. The first test needs a policy file in the data folder, the second
 * needs there to be none.
 */
#include "redact/in_force.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "state/op.hpp"
#include "state/view.hpp"
#include "support/child.hpp"
#include "support/temp_dir.hpp"
#include "vault/data_dir.hpp"

namespace zarnu::redact {
namespace {

using Masks = std::map<std::string, std::string>;

// Steps are replayed in the order given onto an empty view, so a later Unmask undoes an earlier
// Mask.
state::View view_of(const std::vector<state::Op>& ops) {
  state::View view;
  for (const auto& op : ops) state::replay(view, op);
  return view;
}

TEST(ViewMasksInForce, PolicyHoldsLockedColumnsAtItsMode) {
  support::TempDir dir;
  support::write_text(dir / "redaction-policy.json", R"({"columns": ["ssn"], "mode": "last4"})");
  // The data folder is set inside a child, which keeps the policy away from the test below. The
  // child reports by text: empty for success, otherwise what went wrong.
  support::in_child([&]() -> std::string {
    set_data_dir(dir.path());
    const std::vector<std::string> headers = {"name", "ssn", "ssn_note"};
    const std::set<std::string> locked = locked_by_policy(headers);
    // Headings are matched whole, so "ssn_note" stays unlocked.
    if (locked != std::set<std::string>{"ssn"}) return "wrong locked set";
    struct Case {
      const char* what;
      std::vector<state::Op> ops;
      Masks expected;
    };
    using Mask = state::Op::Mask;
    const std::vector<Case> cases = {
        {"the origin", {}, {{"ssn", "last4"}}},
        {"another mode asked", {Mask{"ssn", "first"}, Mask{"name", "email"}}, {{"name", "email"}, {"ssn", "last4"}}},
        {"a stronger mode asked", {Mask{"ssn", "full"}}, {{"ssn", "last4"}}},
        {"masked then unmasked", {Mask{"ssn", "full"}, state::Op::Unmask{"ssn"}}, {{"ssn", "last4"}}},
        {"an unknown mode asked", {Mask{"ssn", "none"}}, {{"ssn", "last4"}}},
    };
    for (const auto& c : cases) {
      // The policy's mode replaces what a step asked for, even a stronger one: "full" on "ssn"
      // still ends as "last4".
      if (masks_in_force(view_of(c.ops), locked) != c.expected) return std::string("wrong masks: ") + c.what;
    }
    return "";
  });
}

TEST(ViewMasksInForce, WithoutPolicyTheViewsOwnMasks) {
  const state::View view = view_of({state::Op::Mask{"email", "hash"}});
  const std::vector<std::string> headers = {"email", "ssn"};
  EXPECT_TRUE(locked_by_policy(headers).empty());
  EXPECT_EQ(masks_in_force(view, {}), (Masks{{"email", "hash"}}));
  // A column locked for another reason joins at the policy's mode, fully masked when there is no policy.
  EXPECT_EQ(masks_in_force(view, {"ssn"}), (Masks{{"email", "hash"}, {"ssn", "full"}}));
  // So do the columns the view keeps locked for their kind, over any mask a step asked for.
  state::View kinds = view_of({state::Op::Mask{"ref", "email"}});
  // "ref" has a mask from a step and "tax" has none; both must end as "full".
  kinds.kind_locked = {"ref", "tax"};
  EXPECT_EQ(masks_in_force(kinds, {}), (Masks{{"ref", "full"}, {"tax", "full"}}));
}

}  // namespace
}  // namespace zarnu::redact

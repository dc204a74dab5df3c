/*
 * Pins the words that count as mask modes, the menu that offers them and the mode proposed for
 * each kind of personal data. A word must match exactly, with no trimming and no change of case.
 */
#include "redact/modes.hpp"

#include <set>
#include <string_view>

#include "redact/proposals.hpp"

#include <gtest/gtest.h>

namespace zarnu::redact {
namespace {

TEST(MaskModes, ExactlyTheElevenWords) {
  for (const char* mode :
       {"full", "year", "hash", "zip3", "email", "last4", "first", "shift", "network", "initials", "age_bracket"}) {
    EXPECT_TRUE(mode_exists(mode)) << mode;
  }
  for (const char* other : {"Full", "", " full", "full ", "age", "zip", "AGE_BRACKET", "partial"}) {
    EXPECT_FALSE(mode_exists(other)) << other;
  }
}

TEST(MaskModes, TheMenuOffersEveryModeOnceAndEveryProposalIsOne) {
  // insert reports false for a repeated word. Distinct words that all exist, as many as MODES has,
  // mean that the menu leaves no mode out.
  std::set<std::string_view> offered;
  for (const auto& choice : MODE_MENU) {
    EXPECT_TRUE(mode_exists(choice.mode)) << choice.mode;
    EXPECT_TRUE(offered.insert(choice.mode).second) << choice.mode;
    EXPECT_FALSE(choice.label.empty()) << choice.mode;
  }
  EXPECT_EQ(offered.size(), MODES.size());
  EXPECT_EQ(MODE_MENU.front().mode, "email");
  EXPECT_EQ(MODE_MENU.back().mode, "full");
  for (const auto& kind : PII_KINDS) EXPECT_TRUE(mode_exists(proposed_mode(kind.kind))) << kind.word;
  EXPECT_EQ(proposed_mode(PiiKind::ssn), "last4");
  EXPECT_EQ(proposed_mode(PiiKind::ip_address), "network");
  EXPECT_EQ(proposed_mode(PiiKind::person_name), "initials");
  EXPECT_EQ(proposed_mode(PiiKind::health_date), "year");
  EXPECT_EQ(proposed_mode(PiiKind::isin), "full");
  // With no kind to go by, the proposal is the mode that hides everything.
  EXPECT_EQ(proposed_mode(std::nullopt), "full");
}

}  // namespace
}  // namespace zarnu::redact

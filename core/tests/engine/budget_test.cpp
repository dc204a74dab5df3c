/*
 * Checks how a memory total is divided among tabs by the size of their data. The numeric function
 * does the sharing, and the text forms wrap it by reading a total such as 8GB and writing shares
 * such as 64MB.
 */
#include "engine/budget.hpp"

#include <gtest/gtest.h>

#include <numeric>

namespace zarnu::engine {
namespace {

constexpr std::uint64_t MIB = 1024 * 1024;

std::vector<std::uint64_t> mib(std::initializer_list<std::uint64_t> sizes) {
  std::vector<std::uint64_t> out;
  for (auto size : sizes) out.push_back(size * MIB);
  return out;
}

struct Case {
  // In megabytes, whereas the sizes below are in bytes.
  std::uint64_t total;
  std::vector<std::uint64_t> sizes;
  std::vector<std::uint64_t> expected;
};

TEST(AllocateMegabytes, SharesByFloorWishAndSize) {
  // For 4096 with sizes 1000, 1000 and 0, three floors of 64 leave 3904. The two equal sizes take
  // 1952 each on top of their floor, giving 2016, 2016 and 64.
  const std::vector<Case> cases = {
      {8192, mib({10}), {8192}},
      {32, mib({5000}), {64}},
      {32, {}, {}},
      {8192, mib({100, 0}), {8128, 64}},
      {8192, mib({0, 0, 0}), {2731, 2731, 2730}},
      {100, mib({0, 0, 0}), {34, 33, 33}},
      {1024, mib({2000, 500}), {784, 240}},
      {8192, mib({2000, 500}), {6535, 1657}},
      {4096, mib({1000, 1000, 0}), {2016, 2016, 64}},
      {8191, mib({100, 100}), {4095, 4096}},
      {2, mib({5, 5, 5}), {1, 1, 1}},
      // One byte wishes 35 MB, under the 64 MB floor: no wish at all.
      {1000, {1, 0}, {500, 500}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "total " << c.total << ", " << c.sizes.size() << " tabs");
    auto shares = allocate_megabytes(c.total, c.sizes);
    EXPECT_EQ(shares, c.expected);
    // The sum holds only when the total exceeds the floors: 2 MB over three tabs gives 1 each, 3
    // in all.
    if (c.sizes.size() > 1 && c.total > 64 * c.sizes.size()) {
      EXPECT_EQ(std::accumulate(shares.begin(), shares.end(), std::uint64_t{0}), c.total);
    }
  }
}

TEST(ShareBudgets, ReadsTheTotalTextAndWritesMegabyteTexts) {
  EXPECT_EQ(share_budgets("4096MB", mib({1000, 1000, 0})), (std::vector<std::string>{"2016MB", "2016MB", "64MB"}));
  EXPECT_EQ(share_budgets("8GB", mib({0, 0, 0})), (std::vector<std::string>{"2731MB", "2731MB", "2730MB"}));
  EXPECT_EQ(share_budgets("1GB", mib({2000, 500})), (std::vector<std::string>{"784MB", "240MB"}));
  EXPECT_EQ(share_budgets("32", mib({3})), (std::vector<std::string>{"64MB"}));
  // A text that does not read shares 4096 MB.
  EXPECT_EQ(allocate_budgets("lots", mib({0, 0})), (std::vector<std::uint64_t>{2048, 2048}));
  EXPECT_TRUE(share_budgets("8GB", {}).empty());
}

TEST(AllocateMegabytes, HugeSizesDoNotOverflow) {
  // These two sizes already overflow 64 bits when added, so a plain sum would wrap and skew the
  // shares.
  auto shares = allocate_megabytes(4096, {~std::uint64_t{0}, ~std::uint64_t{0} / 2});
  EXPECT_EQ(shares[0] + shares[1], 4096u);
  EXPECT_GT(shares[0], shares[1]);
}

}  // namespace
}  // namespace zarnu::engine

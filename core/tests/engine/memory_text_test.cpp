/*
 * Table-driven checks of the conversions between memory or byte figures and text, followed by a
 * comparison of free_space with what statvfs reports for the temporary folder.
 */
#include "engine/memory_text.hpp"

#include <sys/statvfs.h>

#include <gtest/gtest.h>

namespace zarnu::engine {
namespace {

TEST(ParseMem, ReadsMemoryTextsAsMegabytes) {
  struct Case {
    const char* text;
    std::uint64_t megabytes;
  };
  // GB multiplies by 1024 and the fraction is dropped: 12.7GB is 13004.8, so 13004. KB divides,
  // with 1 as the least result. GiB, TB and G leave the number as megabytes, text without a valid
  // number gives 4096, and overflow stops at the maximum.
  const Case cases[] = {
      {"8GB", 8192},
      {" 8 gb ", 8192},
      {"0.5GB", 512},
      {"12.7GB", 13004},
      {"4096", 4096},
      {"512KB", 1},
      {"0", 1},
      {"abc", 4096},
      {"1.2.3", 4096},
      {"", 4096},
      {"1e3", 1},
      {"2G", 2},
      {"8GiB", 8},
      {" 16GB ", 16384},
      {"2016MB", 2016},
      {".", 4096},
      {"3TB", 3},
      {"5.", 5},
      {"99999999999999999999999GB", UINT64_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_mem(c.text), c.megabytes) << '"' << c.text << '"';
}

TEST(HumanBytes, StepsByAThousandAndRoundsAfterChoosingTheUnit) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  };
  // The unit is fixed before rounding, so 999999 becomes 1000 KB, not 1.0 MB. Below 100 one
  // decimal is kept: 99.96 rounds to 100.0.
  const Case cases[] = {
      {0, "0 bytes"},         {999, "999 bytes"},
      {1000, "1.0 KB"},       {1250, "1.2 KB"},
      {99960, "100.0 KB"},    {999999, "1000 KB"},
      {1500000, "1.5 MB"},    {123456789, "123 MB"},
      {3000000000, "3.0 GB"}, {5000000000000000, "5000 TB"},
  };
  for (const auto& c : cases) EXPECT_EQ(human_bytes(c.bytes), c.text) << c.bytes;
}

TEST(FreeSpace, MeasuresTheTemporaryFolderForAMissingPath) {
  auto temp = std::filesystem::temp_directory_path();
  auto missing = free_space(temp / "zarnu-no-such-folder" / "file.csv");
  struct statvfs vfs {};
  ASSERT_EQ(::statvfs(temp.c_str(), &vfs), 0);
  ASSERT_TRUE(missing.has_value());
  // Other writers may change the figure a little between the two readings.
  double expected = static_cast<double>(vfs.f_bavail) * static_cast<double>(vfs.f_frsize);
  EXPECT_NEAR(static_cast<double>(*missing), expected, 256.0 * 1024 * 1024);
  EXPECT_TRUE(free_space(temp).has_value());
}

}  // namespace
}  // namespace zarnu::engine

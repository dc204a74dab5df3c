/*
 * Seals files into encrypted streams and opens them again, checking the stored bytes, the
 * delivered plaintext and the errors. Data goes from a plain file through seal_file to a sealed
 * file, then through open_file_to into a Sink that receives the plaintext piece by piece. The same
 * label has to be given on both sides. Because delivery starts before the whole stream has been
 * checked, the damage tests look at how much reached the sink as well as at the error.
 */
#include "vault/stream.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/child.hpp"
#include "support/temp_dir.hpp"
#include "vault/formats.hpp"

namespace zarnu::vault {
namespace {

using support::read_text;
using support::TempDir;
using support::write_text;

// Collects what a stream delivers.
struct Collect final : Sink {
  std::string got;
  // Reports success for whatever it is given, so a failed open in these tests comes from the
  // stream and not from the sink.
  std::expected<void, std::string> write(std::span<const std::uint8_t> bytes) override {
    got.append(bytes.begin(), bytes.end());
    return {};
  }
};

// The i / 7 term makes the bytes repeat only every 1792 positions, which does not divide 65,536.
// Neighbouring full records therefore hold different plaintext: byte 0 is 0, while byte 65536 is
// 146. With identical records a wrong order could not be seen in the output.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return s;
}

constexpr std::string_view LABEL = "export-overwrite-backup";

// The sizes cover no data, one byte, exactly one full record and several records. 200001 bytes
// need three full records and a short fourth, and the end record brings the count to five. An
// empty file still stores its end record: 12 + 21 = 33.
TEST(Stream, RoundTripsAndHasTheFixedLayout) {
  TempDir dir;
  struct Case {
    std::size_t size;
    std::size_t stored;
  };
  // Header 12, each record 21 bytes plus its plaintext.
  for (const Case c :
       {Case{0, 33}, Case{1, 12 + 22 + 21}, Case{65536, 12 + 21 + 65536 + 21}, Case{200001, 12 + 5 * 21 + 200001}}) {
    const std::string plain = pattern(c.size);
    const auto source = dir / ("in-" + std::to_string(c.size));
    const auto sealed = dir / ("out-" + std::to_string(c.size));
    write_text(source, plain);
    ASSERT_TRUE(seal_file(source, sealed, LABEL));
    const std::string stored = read_text(sealed);
    EXPECT_EQ(stored.size(), c.stored) << c.size;
    EXPECT_EQ(stored.substr(0, 8), "ZARNUST1");
    Collect out;
    auto opened = open_file_to(sealed, out, LABEL);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(out.got, plain);
    // Opening into a sink that keeps nothing goes through the same call, so a stream can be
    // checked without holding its plaintext.
    DiscardSink sink;
    EXPECT_TRUE(open_file_to(sealed, sink, LABEL));
    Collect elsewhere;
    // Another label fails with the same error as damaged bytes, so the caller cannot tell the two
    // apart from it.
    auto wrong = open_file_to(sealed, elsewhere, "saved-session");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error(), unreadable_failure());
  }
  // 65,536 bytes make one full data record, then the end record.
  const std::string one = read_text(dir / "out-65536");
  EXPECT_EQ(one[12], 1);
  // The length follows the flag as four bytes, highest first: 00 01 00 00 is 65,536. The explicit
  // 4 is needed because a plain literal would stop at its first zero byte.
  EXPECT_EQ(one.substr(13, 4), std::string("\x00\x01\x00\x00", 4));
  EXPECT_EQ(one[12 + 21 + 65536], 0);
}

TEST(Stream, WritesToAFile) {
  TempDir dir;
  // More than one record, so the sink has to append the second write after the first.
  const std::string plain = pattern(70000);
  write_text(dir / "in", plain);
  ASSERT_TRUE(seal_file(dir / "in", dir / "sealed", LABEL));
  const int fd = ::open((dir / "restored").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  FileSink sink(fd);
  EXPECT_TRUE(open_file_to(dir / "sealed", sink, LABEL));
  ::close(fd);
  EXPECT_EQ(read_text(dir / "restored"), plain);
}

TEST(Stream, RefusesDamage) {
  TempDir dir;
  // Three data records of 65,536 bytes and a short fourth.
  const std::string plain = pattern(3 * 65536 + 10);
  write_text(dir / "in", plain);
  ASSERT_TRUE(seal_file(dir / "in", dir / "sealed", LABEL));
  const std::string good = read_text(dir / "sealed");
  // Flag and length take 5 bytes and the trailing tag 16, so a full record spans 65,557 bytes and
  // record k starts at 12 + k * record.
  const std::size_t record = 5 + 65536 + 16;

  auto swapped = good;
  // Both copies read from good, which stays unchanged, so the second does not pick up bytes the
  // first has moved.
  std::copy(good.begin() + 12, good.begin() + 12 + record, swapped.begin() + 12 + record);
  std::copy(good.begin() + 12 + record, good.begin() + 12 + 2 * record, swapped.begin() + 12);
  auto flipped = good;
  // Lands in the encrypted bytes of the second record, past its 5-byte head. The first record
  // stays intact and is delivered before the failure.
  flipped[12 + record + 100] ^= 0x20;
  auto too_long = good;
  too_long[13] = 0;
  too_long[14] = 1;
  too_long[15] = 0;
  too_long[16] = 1;  // 65,537
  auto bad_flag = good;
  bad_flag[12] = 2;
  auto end_early = good;
  end_early[12] = 0;  // a data record marked as the end
  auto empty_data = good;
  // Sets the length to zero but leaves the flag at 1; only the end record may be empty.
  std::fill(empty_data.begin() + 13, empty_data.begin() + 17, '\0');
  auto wrong_magic = good;
  wrong_magic[7] = '2';

  struct Case {
    const char* name;
    std::string bytes;
    std::string error;
    // Plaintext bytes that reach the sink before the error. For bytes after the end this is the
    // whole file, so a full sink is no proof of success and the result has to be checked.
    std::size_t delivered;
  };
  const std::vector<Case> cases = {
      {"swapped records", swapped, std::string(UNREADABLE), 0},
      {"flipped byte", flipped, std::string(UNREADABLE), 65536},
      {"length past the limit", too_long, "Invalid encrypted stream record", 0},
      {"unknown flag", bad_flag, "Invalid encrypted stream record", 0},
      {"end record with data", end_early, "Invalid encrypted stream record", 0},
      {"data record without data", empty_data, "Invalid encrypted stream record", 0},
      {"bytes after the end", good + "x", "Unexpected data after encrypted stream end", plain.size()},
      {"cut after a data record", good.substr(0, 12 + 2 * record), "Unexpected end of file in encrypted stream",
       2 * 65536},
      {"cut inside the header", good.substr(0, 10), "Unexpected end of file in encrypted stream", 0},
      {"wrong magic", wrong_magic, "Not an encrypted Zarnu stream", 0},
  };
  for (const auto& c : cases) {
    write_text(dir / "damaged", c.bytes);
    Collect out;
    auto opened = open_file_to(dir / "damaged", out, LABEL);
    ASSERT_FALSE(opened) << c.name;
    EXPECT_EQ(opened.error().text, c.error) << c.name;
    // The unreadable kind goes with the unreadable text and with no other error in the table.
    EXPECT_EQ(opened.error().kind == Failure::Kind::unreadable, c.error == UNREADABLE) << c.name;
    EXPECT_EQ(out.got.size(), c.delivered) << c.name;
    // Whatever arrived before the failure must be a true prefix of the plaintext, with nothing
    // from the bad record.
    EXPECT_EQ(out.got, plain.substr(0, c.delivered)) << c.name;
  }
}

// An existing destination makes sealing fail with its content untouched, and a missing source
// fails too.
TEST(Stream, NeverOverwritesADestination) {
  TempDir dir;
  write_text(dir / "in", "new content");
  write_text(dir / "there", "keep me");
  EXPECT_FALSE(seal_file(dir / "in", dir / "there", LABEL));
  EXPECT_EQ(read_text(dir / "there"), "keep me");
  EXPECT_FALSE(seal_file(dir / "missing", dir / "out", LABEL));
}

}  // namespace
}  // namespace zarnu::vault

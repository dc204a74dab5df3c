#include "index/record_scanner.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "index/csv_record_reader.hpp"
#include "temp_dir.hpp"

using namespace zarnu::index;

namespace {

// Record-ending offsets found when the bytes are fed in pieces of the given sizes.
std::vector<std::uint64_t> ends_of(const std::string& bytes, Kernel kernel, char delimiter,
                                   const std::vector<std::size_t>& pieces) {
  RecordScanner scanner(delimiter, kernel);
  std::vector<std::uint64_t> found;
  std::vector<std::uint32_t> ends(RecordScanner::ends_capacity(bytes.size()));
  std::size_t at = 0, piece = 0;
  while (at < bytes.size()) {
    std::size_t len = std::min(bytes.size() - at, pieces.empty() ? bytes.size() : pieces[piece++ % pieces.size()]);
    std::size_t k = scanner.scan(bytes.data() + at, len, ends.data());
    for (std::size_t i = 0; i < k; ++i) found.push_back(at + ends[i]);
    at += len;
  }
  if (scanner.record_open()) found.push_back(bytes.size());  // the last record, unterminated
  return found;
}

std::vector<Kernel> block_kernels() {
  std::vector<Kernel> kernels;
  for (Kernel k : {Kernel::Sse2, Kernel::Avx2, Kernel::Avx512})
    if (kernel_supported(k)) kernels.push_back(k);
  return kernels;
}

TEST(RecordScanner, FindsRecordEndsOutsideQuotes) {
  struct Case {
    std::string bytes;
    std::vector<std::uint64_t> ends;
  };
  const Case cases[] = {
      {"a,b\nc,d\n", {3, 7}},
      {"a\r\nb\r\n", {1, 4}},           // CRLF is one end
      {"a\rb\n\n\nc", {1, 3, 7}},       // CR alone; blank lines end nothing
      {"\"x\ny\",z\nw\n", {7, 9}},      // a quoted line feed belongs to the field
      {"\"a\"\"\n\",b\nc\n", {8, 10}},  // a doubled quote stays inside
      {"12\" tall,x\ny\n", {10, 12}},   // a quote inside an unquoted field is a plain byte
      {"\"a\"b\"\nc\n", {5, 7}},        // after a closing quote, quotes are plain again
      {"\"open\nstill\n", {12}},        // an unclosed quote runs to the end
      {",\n;\n", {1, 3}},               // a lone delimiter makes a record
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ends_of(c.bytes, Kernel::Scalar, ',', {}), c.ends) << c.bytes;
    for (Kernel k : block_kernels()) EXPECT_EQ(ends_of(c.bytes, k, ',', {}), c.ends) << c.bytes;
  }
}

// Random text over the bytes that matter, long enough to cross many 64-byte blocks,
// fed in awkward pieces: the block kernels must agree with the plain grammar everywhere.
TEST(RecordScanner, BlockKernelsAgreeWithTheGrammarOnRandomText) {
  std::mt19937 rng(12345);
  const std::string alphabets[] = {"a,\"\n", "ab,\"\r\n;", "x\t\"\"\n", "\"\"\"\n,", "ab,\n"};
  for (int round = 0; round < 400; ++round) {
    const std::string& alphabet = alphabets[round % 5];
    const char delimiter = round % 5 == 2 ? '\t' : ',';
    std::string bytes(64 + rng() % 700, ' ');
    for (char& c : bytes) c = alphabet[rng() % alphabet.size()];
    const auto expected = ends_of(bytes, Kernel::Scalar, delimiter, {});
    const std::vector<std::size_t> pieces{1 + rng() % 200, 64, 1 + rng() % 7};
    for (Kernel k : block_kernels()) {
      ASSERT_EQ(ends_of(bytes, k, delimiter, {}), expected) << round << ": " << bytes;
      ASSERT_EQ(ends_of(bytes, k, delimiter, pieces), expected) << round << ": " << bytes;
    }
  }
}

// Rows built from realistic fields, several stray quotes to a block (inch marks, a quote after
// a closed quoted stretch) among quoted fields with delimiters, doubled quotes and line ends.
TEST(RecordScanner, BlockKernelsAgreeOnStrayQuotesAmongQuotedFields) {
  std::mt19937 rng(2024);
  const std::string fields[] = {"12\" x 8\"", "\"a, b\"", "\"q\"\"q\"", "x\"y\"z", "\"c\"d\"e",
                                "\"l\nm\"",   "plain",    "\"",         "\"\""};
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    while (bytes.size() < 64 * 12) {
      bytes += fields[rng() % std::size(fields)];
      bytes += rng() % 4 ? "," : (rng() % 2 ? "\n" : "\r\n");
    }
    const auto expected = ends_of(bytes, Kernel::Scalar, ',', {});
    const std::vector<std::size_t> pieces{1 + rng() % 130, 64};
    for (Kernel k : block_kernels()) {
      ASSERT_EQ(ends_of(bytes, k, ',', {}), expected) << round << ": " << bytes;
      ASSERT_EQ(ends_of(bytes, k, ',', pieces), expected) << round << ": " << bytes;
    }
  }
}

// Each awkward pair of bytes placed so that it straddles a 64-byte block (and, when fed
// in 64-byte pieces, a piece): CRLF, a doubled quote, a quote closing then a line end, a
// quoted line end, a stray quote, and a UTF-8 sequence next to a quote.
TEST(RecordScanner, BlockKernelsAgreeAcrossBlockEdges) {
  const std::string patterns[] = {"a\r\nb",     "\"x\"\"y\"\n",           "\"x\"\r\n",     "\"p\nq\",r\n",
                                  "ab\"c\nd\n", "\"\xc3\xa9\"\xc3\xa9\n", "\"\"\"\"\"\"\n"};
  for (const std::string& pattern : patterns) {
    for (std::size_t at = 54; at < 70; ++at) {
      for (const std::string& tail : {std::string("\n") + std::string(70, 'z'), std::string("z,\"w")}) {
        std::string bytes = std::string(at, 'f');
        bytes[at / 2] = '\n';
        bytes += pattern + tail;
        const auto expected = ends_of(bytes, Kernel::Scalar, ',', {});
        for (Kernel k : block_kernels()) {
          EXPECT_EQ(ends_of(bytes, k, ',', {}), expected) << at << ": " << bytes;
          EXPECT_EQ(ends_of(bytes, k, ',', {64}), expected) << at << ": " << bytes;
        }
      }
    }
  }
  // The plain grammar on the same pairs, once.
  EXPECT_EQ(ends_of("\"\xc3\xa9\"\xc3\xa9\n", Kernel::Scalar, ',', {}), (std::vector<std::uint64_t>{6}));
  EXPECT_EQ(ends_of("\"\"\"\"\"\"\n", Kernel::Scalar, ',', {}), (std::vector<std::uint64_t>{6}));
}

class ScannerAndReader : public TempDir {};

// The walk counts with the scanner and windows read with the record reader: both must
// see the same records, or rows would shift.
TEST_F(ScannerAndReader, AgreeOnRecordBoundaries) {
  std::mt19937 rng(777);
  for (int round = 0; round < 100; ++round) {
    std::string bytes(1 + rng() % 3000, ' ');
    const std::string alphabet = "ab;\"\r\n";
    for (char& c : bytes) c = alphabet[rng() % alphabet.size()];
    auto path = write("f.csv", bytes);
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    CsvRecordReader reader(fd, 0, 1 + rng() % 100, ';');
    std::size_t records = 0;
    for (;;) {
      auto got = reader.next();
      ASSERT_TRUE(got.has_value());
      if (!*got) break;
      ++records;
    }
    ::close(fd);
    EXPECT_EQ(records, ends_of(bytes, best_kernel(), ';', {}).size()) << bytes;
  }
}

}  // namespace

// Speed of reading one request into its hints: hints::extract over a 400-column schema, for a one-line
// request and for a request of 16 KB (the ask box's limit), median of many rounds on one core.
//   cmake --build build-release --target bench_hints_extract && build-release/bench/bench_hints_extract
#include <cstdio>
#include <string>
#include <vector>

#include "hints/extract.hpp"
#include "support.hpp"

using namespace zarnu;

namespace {

nl::Schema wide_schema() {
  static const char* stems[] = {"Order Date",    "Customer Name", "unit_price", "Region",   "Total Sales",
                                "Email Address", "Ship Mode",     "Quantity",   "Discount", "Profit Margin"};
  std::vector<std::string> columns;
  nl::NameSet numeric;
  nl::SampleMap values;
  for (int i = 0; i < 400; ++i) {
    std::string name = std::string(stems[i % 10]) + " " + std::to_string(i / 10);
    if (i % 10 == 2 || i % 10 == 4 || i % 10 == 7 || i % 10 == 9) numeric.insert(name);
    if (i % 10 == 3) values[name] = {"North", "South", "East", "West", "Central " + std::to_string(i)};
    columns.push_back(std::move(name));
  }
  return nl::Schema::make(std::move(columns), std::move(numeric)).with_values(std::move(values));
}

double median_ms(const nl::Schema& schema, const std::string& request, int rounds) {
  std::vector<double> times;
  std::size_t sink = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto start = bench::Clock::now();
    const hints::Hints h = hints::extract(request, schema);
    times.push_back(bench::ms_since(start));
    sink += h.col ? h.col->size() : 0;
  }
  std::fprintf(stderr, "%zu\r", sink);
  return bench::median(times);
}

}  // namespace

int main() {
  const nl::Schema schema = wide_schema();
  const std::string line = "show the total sales 12 by region 3 where quantity 7 is over 1,000, highest first";
  std::string long_request;
  const std::vector<std::string> sentences = {
      "please redact the customer names and email addresses of everyone in the north region ",
      "then sort by order date 14 newest first and highlight the discount 3 over 20% in amber, ",
      "replace N/A with 0 in the profit margin 9 column and tidy up the spaces in ship mode 2; ",
  };
  for (std::size_t k = 0; long_request.size() < 16 * 1024; ++k) long_request += sentences[k % sentences.size()];
  long_request.resize(16 * 1024);

  // A redaction that names no column: every longer word is matched against every column.
  std::string redaction = "redact ";
  const std::vector<std::string> words = {"quarterly", "figures", "wherever", "someone", "typed", "those", "lengthy"};
  for (std::size_t k = 0; redaction.size() < 16 * 1024; ++k) redaction += words[k % words.size()] + " ";
  redaction.resize(16 * 1024);

  std::printf("hints::extract over %zu columns\n", schema.columns.size());
  std::printf("  one line (%zu bytes): median %.3f ms\n", line.size(), median_ms(schema, line, 400));
  std::printf("  16 KB request: median %.3f ms\n", median_ms(schema, long_request, 15));
  std::printf("  16 KB redaction naming no column: median %.3f ms\n", median_ms(schema, redaction, 5));
  // The same with no word repeated: the worst case of matching words against columns.
  std::string distinct = "redact ";
  for (int k = 0; distinct.size() < 16 * 1024; ++k) distinct += "word" + std::to_string(k * 7919) + "x ";
  distinct.resize(16 * 1024);
  std::printf("  16 KB redaction of distinct words: median %.3f ms\n", median_ms(schema, distinct, 5));
  return 0;
}

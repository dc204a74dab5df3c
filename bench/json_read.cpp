// Reading a recipe file near the 16 MiB cap with our strict reader (text to operations) against the JSON
// library parsing the same text into its own tree, best of several alternating rounds.
//   cmake --build build-release --target bench_json_read && build-release/bench/bench_json_read [rounds]
// Exits 1 when our reading takes more than twice the library's time.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/reader.hpp"
#include "state/recipe.hpp"
#include "state/recipe_file.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using zarnu::state::Op;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Steps of the kinds users record most, with lists, optional members and escaped text.
std::vector<Op> step_kinds(std::uint64_t i) {
  std::string n = std::to_string(i);
  return {
      Op::Filter{"City " + n, "one_of", "Paris\x01Rome\x01" + n},
      Op::Sort{"Amount", i % 2 == 0},
      Op::Edit{i, "Name", "O'Brien \"" + n + "\"\tdone"},
      Op::Fill{"Region", {{i, "North"}, {i + 1, "South"}, {i + 2, "Ost \xC3\xB6"}}},
      Op::Replace{std::nullopt, "n/a", "", false, true},
      Op::Paste{{{i, "A", "1"}, {i + 1, "B", "2"}}, {{"x", "y"}}},
      Op::Highlight{"Amount", "gt", "1000", "red", true},
      Op::MoveRows{{i, i + 5, i + 9}, std::nullopt},
  };
}

std::string recipe_text(std::uint64_t cap, std::size_t& ops) {
  zarnu::state::Recipe r;
  r.name = "Monthly clean-up";
  // Grow by whole blocks until the pretty text would pass the cap, then keep the last size below it.
  std::string text;
  for (std::uint64_t i = 0;; ++i) {
    for (Op& op : step_kinds(i)) r.ops.push_back(std::move(op));
    if (i % 256 != 255) continue;
    std::string next = r.pretty();
    if (next.size() > cap) break;
    text = std::move(next);
    ops = r.ops.size();
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::size_t ops = 0;
  const std::string text = recipe_text(zarnu::state::recipe_file_cap, ops);
  std::printf("recipe: %zu bytes, %zu operations, pretty layout\n", text.size(), ops);

  double ours = 1e9, tree = 1e9, library = 1e9;
  for (int round = 0; round < rounds; ++round) {
    auto t = Clock::now();
    auto recipe = zarnu::state::Recipe::from_text(text);
    double s = seconds_since(t);
    if (!recipe || recipe->ops.size() != ops) {
      std::fprintf(stderr, "our reader failed: %s\n", recipe ? "wrong count" : recipe.error().c_str());
      return 2;
    }
    ours = std::min(ours, s);

    t = Clock::now();
    auto value = zarnu::json::parse(text);
    s = seconds_since(t);
    if (!value) return 2;
    tree = std::min(tree, s);

    t = Clock::now();
    auto parsed = nlohmann::json::parse(text);
    s = seconds_since(t);
    if (!parsed.is_object()) return 2;
    library = std::min(library, s);
  }
  const double ratio = ours / library;
  std::printf("our reader, text to recipe:  %.3f s\n", ours);
  std::printf("  of which the value tree:   %.3f s\n", tree);
  std::printf("JSON library, text to tree:  %.3f s\n", library);
  std::printf("ratio: %.2fx (bound 2x) %s\n", ratio, ratio <= 2.0 ? "PASS" : "FAIL");
  return ratio <= 2.0 ? 0 : 1;
}

// Matching key values between two open tabs through the command bodies, against the engine's own statements over
// the same snapshots, and the quality of the tiers against the generator's answer key:
//  1. the two distinct-value lists (`commands::key_values` on the left and the right snapshot) against the raw
//     GROUP BY of each snapshot's key with its row count; and `similar::match_values`' own time on those lists;
//  2. match_apply after a preview against a raw CREATE TABLE ... AS SELECT of the same three-way join over the same
//     snapshots and pair table, without row numbering;
//  3. the pairs of each tier checked against the answer key, beside two key collision methods written as engine
//     statements over the same values: a token fingerprint (lower case, punctuation removed, the words sorted and
//     each once) and a 2-gram fingerprint (lower case, letters and digits only, the distinct 2-grams sorted).
// The inputs: n things (about 100,000), a third spelled differently on the right (letter case, punctuation, word
// order, the company form long or short, one letter changed); one in twenty left without a partner. The left tab
// and the first right tab have ROWS rows each; the apply's right tab has one row per thing, as a list of vendors
// would (with ROWS rows per side the three-way join would hold ROWS * ROWS / n rows).
//   cmake --build build-release --target bench_value_match && build-release/bench/bench_value_match [ROWS=10000000] [ROUNDS=2] [THINGS=100000]
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "commands/bodies.hpp"
#include "commands/join_inputs.hpp"
#include "commands/match_map.hpp"
#include "commands/view.hpp"
#include "engine/database.hpp"
#include "engine/parquet.hpp"
#include "similar/fingerprint.hpp"
#include "similar/match.hpp"
#include "support.hpp"

using namespace zarnu;
using bench::Clock;
using bench::median;
using bench::ms_since;

namespace {

using bench::die;
[[noreturn]] void die(const Failure& why) {
  die(why.text);
}

std::string load() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

const char* const SYLLABLES[] = {"ka", "lo", "mer", "an", "tis", "ve", "ro", "den", "sa", "bel", "or", "ith",
                                 "qu", "zan", "pe", "dru", "ly", "fen", "go", "wic", "har", "mon", "el", "sto"};
const char* const FORMS[] = {"Inc.", "Incorporated", "Ltd", "Limited", "Co", "Company", "Corp", "Corporation"};

enum class Way { same, tidy, typo };

// One thing as the left writes it, as the right writes it, and how the two differ.
struct Thing {
  std::string left, right;
  Way way = Way::same;
  bool on_right = true;
};

struct Maker {
  std::mt19937_64 rng{20261228};
  std::size_t pick(std::size_t n) { return static_cast<std::size_t>(rng() % n); }
  std::string word() {
    std::string w;
    for (std::size_t s = 0, k = 2 + pick(3); s < k; ++s) w += SYLLABLES[pick(24)];
    w[0] = static_cast<char>(w[0] - 'a' + 'A');
    return w;
  }
  std::string thing() {
    std::string t = word() + " " + word();
    if (pick(3) == 0) t += " " + word();
    if (const std::size_t form = pick(12); form < 8) t += std::string(" ") + FORMS[form];
    return t;
  }
  // Spelled differently, the kth way: upper case, punctuated, words swapped, the form long or short, a letter
  // changed inside the longest word (never its first, which the closeness search keys on).
  std::string differently(const std::string& t, std::size_t k) {
    std::string v = t;
    switch (k % 5) {
      case 0:
        for (char& c : v) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return v;
      case 1:
        if (auto at = v.find(' '); at != std::string::npos) v.insert(at, ",");
        return v + ".";
      case 2:
        if (auto at = v.find(' '); at != std::string::npos) v = v.substr(at + 1) + " " + v.substr(0, at);
        return v;
      case 3:
        for (std::size_t f = 0; f < 8; ++f) {
          const std::string form = std::string(" ") + FORMS[f];
          if (v.size() > form.size() && v.ends_with(form)) return v.substr(0, v.size() - form.size() + 1) + FORMS[f ^ 1];
        }
        return differently(t, 0);
      default: {
        std::size_t best = 0, best_len = 0, start = 0;
        for (std::size_t i = 0; i <= v.size(); ++i)
          if (i == v.size() || v[i] == ' ') {
            if (i - start > best_len) best = start, best_len = i - start;
            start = i + 1;
          }
        const std::size_t at = best + 1 + pick(best_len - 1);
        char c = static_cast<char>('a' + pick(26));
        if (c == v[at]) c = c == 'z' ? 'a' : static_cast<char>(c + 1);
        v[at] = c;
        return v;
      }
    }
  }
};

// Things whose left spellings fall under distinct tidy keys, so that the answer key is the only right partner.
std::vector<Thing> things(std::size_t n) {
  Maker m;
  std::unordered_set<std::string> keys;
  std::vector<Thing> out;
  while (out.size() < n) {
    Thing t;
    t.left = m.thing();
    if (!keys.insert(similar::tidy_key(similar::fingerprint(t.left), similar::digits(t.left))).second) continue;
    const std::size_t i = out.size();
    t.on_right = i % 20 != 19;
    if (i % 3 == 0) {
      const std::size_t k = i / 3;
      t.right = m.differently(t.left, k);
      t.way = k % 5 == 4 ? Way::typo : Way::tidy;
      if (t.right == t.left) t.way = Way::same;
    } else {
      t.right = t.left;
    }
    out.push_back(std::move(t));
  }
  return out;
}

std::string csv_field(const std::string& v) {
  return v.find_first_of(",\"") == std::string::npos ? v : "\"" + v + "\"";
}

void write_csvs(const std::filesystem::path& root, const std::vector<Thing>& all, std::uint64_t rows) {
  std::ofstream l(root / "left.csv", std::ios::binary), r(root / "right.csv", std::ios::binary),
      one(root / "vendors.csv", std::ios::binary);
  l << "vendor,amount,ref\n";
  r << "vendor,city,code\n";
  one << "vendor,city,code\n";
  std::vector<const Thing*> present;
  for (const Thing& t : all)
    if (t.on_right) present.push_back(&t);
  for (std::uint64_t i = 0; i < rows; ++i) {
    l << csv_field(all[(i * 7919) % all.size()].left) << "," << (i * 2654435761u) % 100003 << ",R" << i << "\n";
    r << csv_field(present[(i * 104729) % present.size()]->right) << ",City " << i % 613 << ",C" << i % 97 << "\n";
  }
  for (std::size_t i = 0; i < present.size(); ++i)
    one << csv_field(present[i]->right) << ",City " << i % 613 << ",C" << i % 97 << "\n";
}

struct Timings {
  std::vector<double> ours, raw;
};

void report(const char* what, const Timings& t, const char* raw_name, double limit) {
  const double ratio = median(t.ours) / std::max(median(t.raw), 1e-9);
  std::printf("%s: median %.0f ms (%zu runs); %s median %.0f ms; ratio %.2fx (limit %.1fx) %s\n", what,
              median(t.ours), t.ours.size(), raw_name, median(t.raw), ratio, limit, ratio <= limit ? "ok" : "OVER");
}

struct Bench {
  commands::AppState st{bench::env()};

  template <class T>
  T must(commands::Result<T> r) {
    if (!r) die(r.error());
    if constexpr (!std::is_void_v<T>) return std::move(*r);
  }
  void open(const std::filesystem::path& path) {
    if (auto opened = commands::start_open(path.string(), st); !opened) die(opened.error());
    bench::settle();
  }
  void current(std::size_t i) {
    std::lock_guard lock(st.mutex);
    st.tabs.current = i;
  }
  // The cached snapshot pair of the last preview.
  commands::PairHandle pair() {
    std::lock_guard lock(st.mutex);
    if (!st.tabs.join_cache) die(std::string("no snapshot pair"));
    return st.tabs.join_cache->pair;
  }
};

// Pairs of (left value, right value) that a key collision method makes: left values whose key a right value has.
std::set<std::pair<std::string, std::string>> collisions(engine::Connection& con, const std::string& key) {
  const std::string sql = "WITH l AS (SELECT v, " + key + " AS k FROM lv), r AS (SELECT v, " + key +
                          " AS k FROM rv) SELECT l.v, r.v FROM l JOIN r ON l.k = r.k WHERE l.v <> r.v AND l.k <> ''";
  auto rows = con.query(sql);
  if (!rows) die(rows.error());
  std::set<std::pair<std::string, std::string>> out;
  for (const auto& row : rows->cells) out.emplace(row[0].value_or(""), row[1].value_or(""));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::uint64_t rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10'000'000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 2;
  const std::size_t n = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 100'000;
  const std::filesystem::path root = std::filesystem::temp_directory_path() / "zarnu-bench-value-match";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  setenv("ZARNU_WORK_DIR", (root / "work").c_str(), 1);
  std::printf("rows %llu, things %zu, rounds %d; load before: %s\n", static_cast<unsigned long long>(rows), n, rounds,
              load().c_str());
  const std::vector<Thing> all = things(n);
  write_csvs(root, all, rows);

  Bench b;
  b.open(root / "left.csv");
  b.open(root / "right.csv");
  b.open(root / "vendors.csv");
  b.current(0);
  auto raw_db = engine::open_db(bench::env(), *bench::env().session() / "zarnu-bench-raw.duckdb");
  if (!raw_db) die(raw_db.error());
  engine::Connection& raw = *raw_db;
  const auto ref = [&](const std::filesystem::path& p) {
    auto r = engine::parquet_ref(bench::env(), p);
    if (!r) die(r.error());
    return *r;
  };

  // 1. The distinct values of both 10M-row snapshots, and the matching of them.
  const auto preview = b.must(commands::match_preview(1, "vendor", "vendor", 0, b.st));
  std::printf("preview of left against right: rows %llu exact %llu tidy %llu close %llu none %llu\n",
              static_cast<unsigned long long>(preview.rows), static_cast<unsigned long long>(preview.exact),
              static_cast<unsigned long long>(preview.tidy), static_cast<unsigned long long>(preview.close),
              static_cast<unsigned long long>(preview.none));
  const commands::PairHandle big = b.pair();
  auto left_con = [&] {
    std::lock_guard lock(b.st.mutex);
    return b.st.tabs.tabs[0].conn->share();
  }();
  if (!left_con) die(left_con.error());
  Timings lists;
  std::vector<double> matching;
  std::vector<std::string> lefts, rights;
  for (int round = 0; round <= rounds; ++round) {
    const auto ours = [&] {
      const auto t = Clock::now();
      auto l = commands::key_values(*left_con, big->a, "vendor");
      auto r = commands::key_values(*left_con, big->b, "vendor");
      const double ms = ms_since(t);
      if (!l || !r) die(l ? r.error() : l.error());
      lefts.clear();
      rights.clear();
      for (auto& [v, c] : *l) lefts.push_back(v);
      for (auto& [v, c] : *r) rights.push_back(v);
      if (round > 0) lists.ours.push_back(ms);
    };
    const auto theirs = [&] {
      const auto t = Clock::now();
      for (const auto& p : {big->a, big->b})
        if (auto ok = raw.exec("SELECT coalesce(\"vendor\", ''), count(*) FROM " + ref(p) + " GROUP BY 1"); !ok)
          die(ok.error());
      if (round > 0) lists.raw.push_back(ms_since(t));
    };
    if (round % 2 == 0) ours(), theirs(); else theirs(), ours();
  }
  report("the two distinct-value lists", lists, "two raw GROUP BY", 1.2);
  std::vector<similar::Matched> matches;
  for (int round = 0; round <= rounds; ++round) {
    const auto t = Clock::now();
    matches = similar::match_values(lefts, rights);
    if (round > 0) matching.push_back(ms_since(t));
  }
  std::printf("similar::match_values of %zu against %zu values: median %.0f ms\n", lefts.size(), rights.size(),
              median(matching));

  // 2. The apply after a preview, against the same join over the same snapshots and pairs.
  b.must(commands::match_preview(2, "vendor", "vendor", 0, b.st));
  const commands::PairHandle small = b.pair();
  {
    auto l = commands::key_values(*left_con, small->a, "vendor");
    auto r = commands::key_values(*left_con, small->b, "vendor");
    if (!l || !r) die(std::string("lists"));
    std::vector<std::string> lv, rv;
    for (auto& [v, c] : *l) lv.push_back(v);
    for (auto& [v, c] : *r) rv.push_back(v);
    if (auto ok = raw.exec("DROP TABLE IF EXISTS map"); !ok) die(ok.error());
    if (auto ok = commands::write_match_map(raw, "map", similar::match_values(lv, rv)); !ok) die(ok.error());
  }
  const std::vector<std::string> left_cols = {"vendor", "amount", "ref"}, right_cols = {"vendor", "city", "code"};
  const std::string join =
      similar::match_select_sql(ref(small->a), ref(small->b), left_cols, right_cols, "vendor", "vendor", "map");
  Timings apply;
  std::uint64_t result_rows = 0;
  for (int round = 0; round <= rounds; ++round) {
    const auto ours = [&] {
      const auto t = Clock::now();
      result_rows = b.must(commands::match_apply(2, "vendor", "vendor", 0, b.st));
      const double ms = ms_since(t);
      b.must(commands::close_tab(3, b.st));
      b.current(0);
      if (round > 0) apply.ours.push_back(ms);
    };
    const auto theirs = [&] {
      const auto t = Clock::now();
      if (auto ok = raw.exec("CREATE OR REPLACE TABLE r AS " + join); !ok) die(ok.error());
      const double ms = ms_since(t);
      (void)raw.exec("DROP TABLE r; CHECKPOINT");
      if (round > 0) apply.raw.push_back(ms);
    };
    if (round % 2 == 0) ours(), theirs(); else theirs(), ours();
  }
  std::printf("match_apply wrote %llu rows\n", static_cast<unsigned long long>(result_rows));
  report("match_apply after a preview", apply, "raw CREATE TABLE AS SELECT of the join", 1.3);

  // 3. Quality of the tiers against the answer key, over the values of the 10M-row pair.
  std::unordered_map<std::string, const Thing*> by_left;
  for (const Thing& t : all) by_left.emplace(t.left, &t);
  struct Tally {
    std::size_t truly = 0, falsely = 0;
  };
  std::map<similar::MatchKind, Tally> tiers;
  std::set<std::pair<std::string, std::string>> tidy_pairs, close_pairs;
  for (const auto& m : matches) {
    auto at = by_left.find(m.left);
    const bool right = at != by_left.end() && at->second->on_right && at->second->right == m.right;
    (right ? tiers[m.kind].truly : tiers[m.kind].falsely)++;
    if (m.kind == similar::MatchKind::Tidy) tidy_pairs.emplace(m.left, m.right);
    if (m.kind == similar::MatchKind::Close) close_pairs.emplace(m.left, m.right);
  }
  std::size_t want_tidy = 0, want_typo = 0;
  for (const Thing& t : all) {
    if (!t.on_right) continue;
    want_tidy += t.way == Way::tidy;
    want_typo += t.way == Way::typo;
  }
  std::printf("answer key: %zu things, %zu spelled after tidying, %zu one letter off, %zu without a partner\n",
              all.size(), want_tidy, want_typo, static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [](const Thing& t) { return !t.on_right; })));
  for (const auto kind : {similar::MatchKind::Exact, similar::MatchKind::Tidy, similar::MatchKind::Close})
    std::printf("  tier %-20s true %zu false %zu\n", std::string(similar::kind_word(kind)).c_str(), tiers[kind].truly,
                tiers[kind].falsely);

  auto keys_db = engine::open_db(bench::env(), root / "keys.duckdb");
  if (!keys_db) die(keys_db.error());
  engine::Connection& keys = *keys_db;
  for (const auto& [name, values] : {std::pair{"lv", &lefts}, std::pair{"rv", &rights}}) {
    const auto file = root / (std::string(name) + ".csv");
    {
      std::ofstream out(file, std::ios::binary);
      out << "v\n";
      for (const auto& v : *values) out << csv_field(v) << "\n";
    }
    if (auto ok = keys.exec(std::string("CREATE TABLE ") + name + " AS SELECT v FROM read_csv('" + file.string() +
                            "', header = true, all_varchar = true, columns = {'v': 'VARCHAR'})");
        !ok)
      die(ok.error());
  }
  const auto token = collisions(
      keys, "array_to_string(list_sort(list_distinct(list_filter(string_split_regex(regexp_replace(lower(strip_"
            "accents(trim(v))), '[^a-z0-9\\s]', '', 'g'), '\\s+'), x -> x <> ''))), ' ')");
  const auto grams = collisions(
      keys, "(WITH s AS (SELECT regexp_replace(lower(strip_accents(v)), '[^a-z0-9]', '', 'g') AS s) SELECT "
            "array_to_string(list_sort(list_distinct([substr(s.s, i, 2) FOR i IN range(1, greatest(length(s.s), 1))])), "
            "'') FROM s)");
  const auto judged = [&](const std::set<std::pair<std::string, std::string>>& pairs, const char* what) {
    std::size_t truly = 0, falsely = 0, typos = 0;
    for (const auto& [l, r] : pairs) {
      auto at = by_left.find(l);
      const bool ok = at != by_left.end() && at->second->on_right && at->second->right == r;
      (ok ? truly : falsely)++;
      typos += ok && at->second->way == Way::typo;
    }
    std::printf("  %s: %zu pairs, true %zu (of them one letter off %zu), false %zu\n", what, pairs.size(), truly,
                typos, falsely);
  };
  judged(token, "key collision, token fingerprint");
  judged(grams, "key collision, 2-gram fingerprint");
  std::size_t both = 0, only_ours = 0, only_theirs = 0;
  for (const auto& p : tidy_pairs) (token.contains(p) ? both : only_ours)++;
  for (const auto& p : token) only_theirs += !tidy_pairs.contains(p);
  std::printf("  same after tidying vs token key collision: both %zu, ours alone %zu (the company forms), theirs "
              "alone %zu\n",
              both, only_ours, only_theirs);
  std::size_t close_by_grams = 0;
  for (const auto& p : close_pairs) close_by_grams += grams.contains(p);
  std::printf("  close, check: %zu pairs, of which the 2-gram key finds %zu\n", close_pairs.size(), close_by_grams);
  std::printf("load after: %s\n", load().c_str());
  std::filesystem::remove_all(root);
  std::fflush(nullptr);
  std::_Exit(0);
}

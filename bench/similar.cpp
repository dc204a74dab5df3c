// Speed of similar values over generated names with planted variants (other case, punctuation, word order, company
// forms, one-letter typos, numbers): `similar::group` of 50,000 and of 1,000,000 values, `similar::match_values` of
// 200,000 against 200,000 and 1,000,000 against 1,000,000, and the route of `similar_values` (its group summary,
// then the grouping) over 10,000,000 rows whose column holds 50,000 values beside the same summary by hand. For
// reference on quality and speed: every neighbourhood of the sorted keys scored pair by pair for the 50,000
// values, and two key collision methods written as engine statements over the same values (a token fingerprint
// with accents folded, and a 2-gram fingerprint), with the clusters of theirs that our groups split and the close
// groups of ours that they miss. Every measurement runs in a child of its own, the first round left out as warm-up.
//   cmake --build build-release --target bench_similar && build-release/bench/bench_similar [ROUNDS=2] [BIG=1]
//   PROFILE=1 groups 50,000 values five times in the process itself, for a profiler (PROFILE=2 1,000,000 once); ONLY=group, match, command
//   or keys runs that part alone.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/connection.hpp"
#include "engine/database.hpp"
#include "similar/fingerprint.hpp"
#include "similar/group.hpp"
#include "similar/jaro_winkler.hpp"
#include "similar/match.hpp"
#include "support.hpp"
#include "text/utf8.hpp"
#include "view/value_counts.hpp"

namespace fs = std::filesystem;
using namespace zarnu;
using bench::Clock;
using bench::die;
using bench::ms_since;

namespace {

using Values = std::vector<std::pair<std::string, std::uint64_t>>;

const char* const SYLLABLES[] = {"ka", "lo", "mer", "an", "tis", "ve", "ro", "den", "sa", "bel", "or", "ith",
                                 "qu", "zan", "pe", "dru", "ly", "fen", "go", "wic", "har", "mon", "el", "sto"};
const char* const FORMS[] = {"Inc", "Incorporated", "Ltd", "Limited", "Co", "Company", "Corp", "Corporation"};

std::string cap(std::string w) {
  if (!w.empty()) w[0] = static_cast<char>(w[0] - 'a' + 'A');
  return w;
}

// One thing, and a way of writing it: as it is, upper case, punctuated, words swapped, the company form long or
// short, or with one letter changed, dropped or doubled.
struct Things {
  std::mt19937_64 rng;
  explicit Things(std::uint64_t seed) : rng(seed) {}
  std::size_t pick(std::size_t n) { return static_cast<std::size_t>(rng() % n); }
  std::string word() {
    std::string w;
    for (std::size_t s = 0, k = 2 + pick(3); s < k; ++s) w += SYLLABLES[pick(24)];
    return cap(w);
  }
  std::string thing() {
    std::string t = word() + " " + word();
    if (pick(3) == 0) t += " " + word();
    const std::size_t form = pick(12);
    if (form < 8) t += std::string(" ") + FORMS[form];
    if (pick(5) == 0) t += " " + std::to_string(1 + pick(500));
    return t;
  }
  std::string variant(const std::string& t) {
    std::string v = t;
    switch (pick(8)) {
      case 0: for (char& c : v) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c))); break;
      case 1: if (auto at = v.find(' '); at != std::string::npos) v.insert(at, ","); v += "."; break;
      case 2: if (auto at = v.find(' '); at != std::string::npos) v = v.substr(at + 1) + " " + v.substr(0, at); break;
      case 3:
        for (std::size_t f = 0; f < 8; ++f)
          if (auto at = v.rfind(std::string(" ") + FORMS[f]); at != std::string::npos && at + 1 + std::string(FORMS[f]).size() == v.size()) {
            v = v.substr(0, at + 1) + FORMS[f ^ 1];
            break;
          }
        break;
      case 4: v[pick(v.size())] = static_cast<char>('a' + pick(26)); break;
      case 5: v.erase(pick(v.size()), 1); break;
      case 6: { const std::size_t at = pick(v.size()); v.insert(at, 1, v[at]); break; }
      default: break;
    }
    return v;
  }
};

// n distinct values: things written one to four ways.
std::vector<std::string> generated(std::size_t n, std::uint64_t seed) {
  Things g(seed);
  std::unordered_set<std::string> seen;
  std::vector<std::string> out;
  while (out.size() < n) {
    const std::string t = g.thing();
    for (std::size_t k = 0, ways = 1 + g.pick(4); k < ways && out.size() < n; ++k) {
      std::string v = k == 0 ? t : g.variant(t);
      if (seen.insert(v).second) out.push_back(std::move(v));
    }
  }
  return out;
}

Values counted(const std::vector<std::string>& values) {
  Values out;
  std::uint64_t x = 1;
  for (const std::string& v : values) out.emplace_back(v, 1 + (x = x * 6364136223846793005u + 1442695040888963407u) % 40);
  return out;
}

std::string groups_note(const std::vector<similar::Group>& groups) {
  std::size_t close = 0;
  for (const auto& g : groups) close += g.close;
  return std::to_string(groups.size()) + " groups shown (tidy ones first), " + std::to_string(close) + " close";
}

double group_ours(std::size_t n, std::string& text) {
  const Values values = counted(generated(n, 76));
  const auto t = Clock::now();
  const auto groups = similar::group(values);
  const double ms = ms_since(t);
  text = groups_note(groups);
  return ms;
}

// Every neighbourhood of the sorted keys scored pair by pair on one thread, fingerprints made as ours are.
double group_literal(std::size_t n, std::string& text) {
  const Values values = counted(generated(n, 76));
  const auto t = Clock::now();
  std::vector<similar::Key> keys;
  std::set<std::string> tidy;
  for (const auto& [v, c] : values) {
    std::string f = similar::fingerprint(v), d = similar::digits(v);
    if (!f.empty() && tidy.insert(similar::tidy_key(f, d)).second) keys.push_back(similar::make_key(std::move(f), std::move(d)));
  }
  std::sort(keys.begin(), keys.end(), similar::search_less);
  std::vector<std::u32string> chars;
  for (const auto& k : keys) {
    std::u32string s;
    for (std::size_t at = 0; at < k.fingerprint.size();) {
      const auto c = text::decode(k.fingerprint, at);
      s.push_back(c.code);
      at += c.size;
    }
    chars.push_back(std::move(s));
  }
  std::size_t scored = 0, joined = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i].length < 5) continue;
    for (std::size_t j = i + 1; j < keys.size(); ++j) {
      if (keys[j].digits != keys[i].digits || keys[j].first != keys[i].first || keys[j].length > keys[i].length + 2) break;
      ++scored;
      joined += similar::jaro_winkler(chars[i], chars[j]) >= 0.94;
    }
  }
  const double ms = ms_since(t);
  text = std::to_string(scored) + " pairs scored, " + std::to_string(joined) + " joined";
  return ms;
}

double match_ours(std::size_t n, std::string& text) {
  // Both sides write the same things, each its own way.
  std::vector<std::string> left = generated(n, 7), right;
  Things g(11);
  for (const std::string& l : left) right.push_back(g.pick(3) == 0 ? l : g.variant(l));
  const auto t = Clock::now();
  const auto matched = similar::match_values(left, right);
  const double ms = ms_since(t);
  std::size_t kinds[3] = {};
  for (const auto& m : matched) ++kinds[static_cast<int>(m.kind)];
  text = std::to_string(kinds[0]) + " exact, " + std::to_string(kinds[1]) + " tidy, " + std::to_string(kinds[2]) + " close";
  return ms;
}

// The view: 10,000,000 rows whose column `name` holds the 50,000 generated values.
void make_store(const fs::path& db_path, long rows) {
  auto con = engine::open_db(bench::env(), db_path);
  if (!con) die(con.error());
  if (!con->exec("CREATE TABLE vals (id BIGINT, v VARCHAR)")) die("vals");
  const auto values = generated(50'000, 76);
  std::string insert;
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::string q;
    for (char c : values[i]) q += c == '\'' ? std::string("''") : std::string(1, c);
    insert += (insert.empty() ? "INSERT INTO vals VALUES " : ", ") + ("(" + std::to_string(i) + ", '" + q + "')");
    if (insert.size() > 200'000 || i + 1 == values.size()) {
      if (!con->exec(insert)) die("insert");
      insert.clear();
    }
  }
  if (!con->exec("CREATE TABLE t AS SELECT i::BIGINT AS __rid, v.v AS name, (i % 97)::VARCHAR AS other FROM range(" +
                 std::to_string(rows) + ") r(i) JOIN vals v ON v.id = (i * 7919) % 50000 ORDER BY i; "
                 "CREATE VIEW data AS SELECT * FROM t; DROP TABLE vals; CHECKPOINT;"))
    die("making the row store");
}

// The command's route once its tab is checked: the group summary on a connection of its own, then the grouping.
double command_ours(const fs::path& db, std::string& text) {
  auto con = engine::open_db(bench::env(), db);
  if (!con) die(con.error());
  const auto t = Clock::now();
  auto rows = view::group_by(*con, "data", "name", std::nullopt, "count", 50'001);
  if (!rows) die(rows.error().text);
  const double counted = ms_since(t);
  Values values;
  for (auto& row : *rows) values.emplace_back(std::move(row.key), row.count);
  const auto groups = similar::group(values);
  const double ms = ms_since(t);
  text = groups_note(groups) + ", grouping " + std::to_string(static_cast<int>(ms - counted)) + " ms of it";
  return ms;
}

// The same group summary written by hand.
double command_hand(const fs::path& db, std::string& text) {
  auto con = engine::open_db(bench::env(), db);
  if (!con) die(con.error());
  const auto t = Clock::now();
  auto got = con->query("SELECT coalesce(name, '') AS k, count(*) AS n FROM data GROUP BY 1 ORDER BY n DESC, k LIMIT 50001");
  const double ms = ms_since(t);
  if (!got) die(got.error());
  text = std::to_string(got->size()) + " values";
  return ms;
}

// The two key collision methods as statements over the column's distinct values, and what their clusters are.
const char* const TOKEN_KEY =
    "array_to_string(list_sort(list_distinct(list_filter(regexp_split_to_array(regexp_replace(strip_accents(lower("
    "trim(k))), '[[:punct:][:cntrl:]]', '', 'g'), '\\s+'), x -> x <> ''))), ' ')";
const char* const GRAM_KEY =
    "array_to_string(list_sort(list_distinct(list_transform(range(1, length(s)), i -> substr(s, i::INTEGER, 2)))), '')";

// Each value of a cluster of more than one value with its key, by key.
std::string clusters_sql(const std::string& key, bool grams) {
  const std::string from = grams ? "(SELECT k, regexp_replace(strip_accents(lower(k)), '[^a-z0-9]', '', 'g') AS s FROM vals)"
                                 : "vals";
  return "WITH f AS (SELECT k, " + key + " AS f FROM " + from + ") SELECT f, k FROM f WHERE f IN (SELECT f FROM f "
         "GROUP BY f HAVING count(*) > 1) ORDER BY f, k";
}

void compare_methods(const fs::path& folder) {
  const std::vector<std::string> values = generated(50'000, 76);
  auto con = engine::open_db(bench::env(), folder / "keys.db");
  if (!con) die(con.error());
  if (!con->exec("CREATE OR REPLACE TABLE vals (k VARCHAR)")) die("vals");
  std::string insert;
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::string q;
    for (char c : values[i]) q += c == '\'' ? std::string("''") : std::string(1, c);
    insert += (insert.empty() ? "INSERT INTO vals VALUES " : ", ") + ("('" + q + "')");
    if (insert.size() > 200'000 || i + 1 == values.size()) {
      if (!con->exec(insert)) die("insert");
      insert.clear();
    }
  }
  // Our groups by value, every one of them (the command shows the first 1,000): tidy keys joined by closeness.
  struct Ours {
    std::vector<std::string> values;
    std::set<std::size_t> keys;
  };
  std::vector<similar::Key> keys;
  std::map<std::string, std::size_t> key_of;  // tidy key -> position in `keys`
  std::vector<std::size_t> value_key;
  for (const std::string& v : values) {
    std::string f = similar::fingerprint(v), d = similar::digits(v);
    if (f.empty()) {
      value_key.push_back(SIZE_MAX);
      continue;
    }
    auto [at, fresh] = key_of.try_emplace(similar::tidy_key(f, d), keys.size());
    if (fresh) keys.push_back(similar::make_key(std::move(f), std::move(d)));
    value_key.push_back(at->second);
  }
  std::vector<std::size_t> order(keys.size()), rank(keys.size());
  for (std::size_t k = 0; k < keys.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return similar::search_less(keys[a], keys[b]); });
  std::vector<similar::Key> sorted;
  for (std::size_t k = 0; k < order.size(); ++k) {
    rank[order[k]] = k;
    sorted.push_back(keys[order[k]]);
  }
  std::vector<std::size_t> parent(sorted.size());
  for (std::size_t k = 0; k < parent.size(); ++k) parent[k] = k;
  const auto root = [&](std::size_t x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  for (const auto& [i, j] : similar::close_pairs(sorted)) parent[root(i)] = root(j);
  std::map<std::size_t, Ours> by_root;
  for (std::size_t v = 0; v < values.size(); ++v) {
    if (value_key[v] == SIZE_MAX) continue;
    const std::size_t r = rank[value_key[v]];
    Ours& o = by_root[root(r)];
    o.values.push_back(values[v]);
    o.keys.insert(r);
  }
  std::vector<Ours> ours;
  for (auto& [r, o] : by_root)
    if (o.values.size() > 1) ours.push_back(std::move(o));
  std::map<std::string, std::size_t> our_group;
  for (std::size_t g = 0; g < ours.size(); ++g)
    for (const auto& v : ours[g].values) our_group[v] = g;

  for (bool grams : {false, true}) {
    const std::string sql = clusters_sql(grams ? GRAM_KEY : TOKEN_KEY, grams);
    std::vector<double> times;
    engine::Rows rows;
    for (int r = 0; r < 3; ++r) {
      const auto t = Clock::now();
      auto got = con->query(sql);
      times.push_back(ms_since(t));
      if (!got) die(got.error());
      rows = std::move(*got);
    }
    // Their clusters, as lists of values.
    std::vector<std::vector<std::string>> theirs;
    std::optional<std::string> last;
    for (const auto& row : rows.cells) {
      if (!last || row[0] != last) theirs.emplace_back();
      last = row[0];
      theirs.back().push_back(row[1].value_or(""));
    }
    std::map<std::string, std::size_t> their_cluster;
    for (std::size_t c = 0; c < theirs.size(); ++c)
      for (const auto& v : theirs[c]) their_cluster[v] = c;
    // Their clusters that our groups split, and our close groups they miss.
    std::size_t split = 0, missed = 0, close = 0;
    std::string split_example, missed_example;
    for (const auto& members : theirs) {
      std::set<long> in;
      for (const auto& v : members) in.insert(our_group.contains(v) ? static_cast<long>(our_group[v]) : -1 - static_cast<long>(in.size()));
      if (in.size() > 1) {
        ++split;
        if (split_example.empty()) split_example = members[0] + " / " + members[1];
      }
    }
    for (const auto& g : ours) {
      if (g.keys.size() < 2) continue;
      ++close;
      std::set<long> in;
      for (const auto& v : g.values) in.insert(their_cluster.contains(v) ? static_cast<long>(their_cluster[v]) : -1 - static_cast<long>(in.size()));
      if (in.size() > 1) {
        ++missed;
        if (missed_example.empty()) missed_example = g.values[0] + " / " + g.values[1];
      }
    }
    std::printf("%-22s %5.0f ms  %zu clusters, ours %zu groups; ours split %zu of theirs (e.g. %s); "
                "of our %zu close groups they miss %zu (e.g. %s)\n",
                grams ? "2-gram key collision" : "token key collision", bench::median(times), theirs.size(),
                ours.size(), split, split_example.c_str(), close, missed, missed_example.c_str());
    std::fflush(stdout);
  }
}

void line(const std::string& what, const std::vector<double>& ms, const std::string& note) {
  std::printf("%-40s %9.0f ms  %s\n", what.c_str(), bench::median(ms), note.c_str());
  std::fflush(stdout);
}

// One route alone, rounds + 1 children, the first left out.
void alone(const std::string& what, int rounds, const std::function<double(std::string&)>& body) {
  std::vector<double> ms;
  std::string note;
  for (int r = 0; r <= rounds; ++r) {
    auto run = bench::in_child(body);
    if (run.value < 0) die(what + " failed");
    if (r > 0) ms.push_back(run.value);
    note = run.text + ", peak " + std::to_string(static_cast<int>(run.peak_mb)) + " MB, cpu " +
           std::to_string(static_cast<int>(run.cpu)) + " s";
  }
  line(what, ms, note);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 2;
  const bool big = argc > 2 ? std::atoi(argv[2]) != 0 : true;
  const fs::path folder = fs::temp_directory_path() / ("zarnu-bench-similar-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  std::printf("cores: %u\n", std::thread::hardware_concurrency());
  if (const char* p = std::getenv("PROFILE"); p && (*p == '1' || *p == '2')) {
    std::string note;
    for (int r = 0; r < (*p == '1' ? 5 : 1); ++r) {
      const double ms = group_ours(*p == '1' ? 50'000 : 1'000'000, note);
      std::printf("%.0f ms %s\n", ms, note.c_str());
    }
    return 0;
  }
  const std::string only = std::getenv("ONLY") ? std::getenv("ONLY") : "";
  const auto part = [&](const char* name) { return only.empty() || only == name; };

  if (part("group")) {
    alone("group 50,000 values", rounds, [](std::string& t) { return group_ours(50'000, t); });
    // Once: it takes seconds.
    auto run = bench::in_child([](std::string& t) { return group_literal(50'000, t); });
    line("  reference: neighbourhoods pair by pair", {run.value}, run.text);
    if (big) alone("group 1,000,000 values", rounds, [](std::string& t) { return group_ours(1'000'000, t); });
  }
  if (part("match")) {
    alone("match 200,000 against 200,000", rounds, [](std::string& t) { return match_ours(200'000, t); });
    if (big) alone("match 1,000,000 against 1,000,000", rounds, [](std::string& t) { return match_ours(1'000'000, t); });
  }
  if (part("command")) {
    const long rows = 10'000'000;
    const fs::path db = folder / "rows.db";
    make_store(db, rows);
    std::vector<double> ours, hand;
    std::string ours_note, hand_note;
    for (int r = 0; r <= rounds; ++r) {
      auto x = bench::in_child([&](std::string& t) { return command_ours(db, t); });
      auto y = bench::in_child([&](std::string& t) { return command_hand(db, t); });
      if (x.value < 0 || y.value < 0) die("a child failed");
      if (r == 0) continue;
      ours.push_back(x.value);
      hand.push_back(y.value);
      ours_note = x.text;
      hand_note = y.text;
    }
    std::printf("%-40s ours %6.0f ms  by hand %6.0f ms  ratio %.2f  [%s | %s]\n", "10M rows, 50k values",
                bench::median(ours), bench::median(hand), bench::median(ours) / bench::median(hand),
                ours_note.c_str(), hand_note.c_str());
    std::fflush(stdout);
  }
  if (part("keys")) compare_methods(folder);
  fs::remove_all(folder);
  return 0;
}

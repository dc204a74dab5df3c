/*
 * Pairs left values with right values and writes the SQL that joins two tables through such pairs.
 * Each left value is tried by exact text, then by tidy key, then by closeness, and the first stage
 * that succeeds decides its kind. The right values are prepared once, sorted and indexed, before
 * the threads start, and are only read after that. The SQL keeps left rows without a partner and
 * gives the added columns names that are still free.
 */
#include "similar/match.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "engine/connection.hpp"
#include "similar/fingerprint.hpp"
#include "text/case.hpp"
#include "text/space.hpp"
#include "text/utf8.hpp"

namespace zarnu::similar {

namespace {

bool blank(std::string_view v) {
  return text::trim_space(v).empty();
}

bool candidate_less(const Candidate& a, const Candidate& b) {
  // The value comes last to settle ties, so candidates with equal digits, first character and
  // length still have a fixed order.
  return std::tie(a.digits, a.first, a.length, a.value) < std::tie(b.digits, b.first, b.length, b.value);
}

// Names taken so far, compared as the engine compares identifiers: ignoring the case of A to Z alone.
class Names {
 public:
  explicit Names(const std::vector<std::string>& taken) {
    for (const std::string& n : taken) used_.insert(text::ascii_lower(n));
  }
  std::string free(const std::string& wanted) {
    std::string name = wanted;
    // Tries the wanted name and then numbers from 2: if "match" and "match 2" are taken, it gives
    // "match 3". The result is recorded, so later calls avoid it too.
    for (int n = 2; used_.contains(text::ascii_lower(name)); ++n) name = wanted + " " + std::to_string(n);
    used_.insert(text::ascii_lower(name));
    return name;
  }

 private:
  std::unordered_set<std::string> used_;
};

}  // namespace

std::string_view kind_word(MatchKind kind) {
  switch (kind) {
    case MatchKind::Exact:
      return "exact";
    case MatchKind::Tidy:
      return "same after tidying";
    case MatchKind::Close:
      return "close, check";
  }
  return "exact";
}

std::vector<Matched> match_values(const std::vector<std::string>& left, const std::vector<std::string>& right,
                                  const Watch& watch) {
  // This set, filled and tidy hold views into right's strings, so right must stay unchanged until
  // the function ends.
  const std::unordered_set<std::string_view> exact(right.begin(), right.end());

  std::vector<std::string_view> filled;
  for (const std::string& r : right)
    if (!blank(r)) filled.push_back(r);
  std::sort(filled.begin(), filled.end());

  std::unordered_map<std::string, std::string_view> tidy;
  std::vector<Candidate> candidates;
  for (std::string_view r : filled) {
    std::string print = fingerprint(r);
    if (print.empty()) continue;
    std::string d = digits(r);
    // In byte order, so the first right value of a key is the one kept.
    tidy.try_emplace(tidy_key(print, d), r);
    Candidate c;
    c.length = text::length(print);
    c.first = text::decode(print, 0).code;
    c.digits = std::move(d);
    c.fingerprint = std::move(print);
    c.value = std::string(r);
    candidates.push_back(std::move(c));
  }
  std::sort(candidates.begin(), candidates.end(), candidate_less);
  Prints prints;
  // Added in candidate order, so index k means the same entry in prints and in candidates.
  for (const Candidate& c : candidates) prints.add(c.fingerprint);
  // Where the run of candidates of one digits part and first character ends, so the walk compares lengths alone.
  std::vector<std::size_t> run_end(candidates.size());
  // Runs backwards because each entry copies its successor's end: two candidates of one run
  // followed by one of another give 2, 2, 3.
  for (std::size_t k = candidates.size(); k-- > 0;)
    run_end[k] = k + 1 < candidates.size() && candidates[k + 1].digits == candidates[k].digits &&
                         candidates[k + 1].first == candidates[k].first
                     ? run_end[k + 1]
                     : k + 1;

  // One slot per left value: threads write to different slots without a lock, and the output keeps
  // the left order.
  std::vector<std::optional<Matched>> found(left.size());
  spread(left.size(), 256, watch, [&](std::size_t begin, std::size_t end) {
    // Local to the chunk, since add() changes it and threads could not share it unlocked.
    Prints own;  // the left fingerprint, laid out like the candidates' for the bound
    for (std::size_t i = begin; i < end; ++i) {
      const std::string& l = left[i];
      if (blank(l)) continue;
      if (exact.contains(l)) {
        found[i] = Matched{l, l, 1.0, MatchKind::Exact};
        continue;
      }
      std::string print = fingerprint(l);
      if (print.empty()) continue;
      std::string d = digits(l);
      if (auto at = tidy.find(tidy_key(print, d)); at != tidy.end()) {
        found[i] = Matched{l, std::string(at->second), 1.0, MatchKind::Tidy};
        continue;
      }
      const std::size_t length = text::length(print);
      // Too short to be close to anything, and the check also keeps the subtraction of
      // LENGTH_SPREAD below from wrapping.
      if (length < CLOSE_LENGTH) continue;
      Candidate probe;
      probe.digits = d;
      probe.first = text::decode(print, 0).code;
      // The shortest length allowed, where the walk begins: a fingerprint of 8 characters is
      // compared with candidates of 6 to 10.
      probe.length = length - LENGTH_SPREAD;
      // Compares the leading parts of the candidate order without the value, so the search lands
      // on the first candidate that is long enough.
      auto from = std::lower_bound(candidates.begin(), candidates.end(), probe, [](const Candidate& a, const Candidate& b) {
        return std::tie(a.digits, a.first, a.length) < std::tie(b.digits, b.first, b.length);
      });
      const std::size_t me = own.add(print);
      std::optional<std::size_t> best;
      double best_score = 0;
      const auto start = static_cast<std::size_t>(from - candidates.begin());
      // The search may land in a different run or at the end when nothing fits; stop then equals
      // start and the walk does nothing.
      const bool same_run = from != candidates.end() && from->digits == probe.digits && from->first == probe.first;
      const std::size_t stop = same_run ? run_end[start] : start;
      for (std::size_t k = start; k < stop; ++k) {
        if (prints.length(k) > length + LENGTH_SPREAD) break;
        if (!may_be_close(own, me, prints, k)) continue;
        const std::optional<double> score = close(own, me, prints, k);
        // Strictly greater, so on equal scores the earlier candidate stays.
        if (score && (!best || *score > best_score)) {
          best = k;
          best_score = *score;
        }
      }
      if (best) found[i] = Matched{l, candidates[*best].value, best_score, MatchKind::Close};
    }
  });

  std::vector<Matched> out;
  for (std::optional<Matched>& m : found)
    if (m) out.push_back(std::move(*m));
  return out;
}

std::string match_select_sql(const std::string& left, const std::string& right,
                             const std::vector<std::string>& left_columns,
                             const std::vector<std::string>& right_columns, const std::string& left_key,
                             const std::string& right_key, const std::string& pairs) {
  using engine::quote_ident;
  // Left columns keep their own names, so these are reserved before any added column is named.
  Names names(left_columns);
  std::string items;
  auto item = [&](const std::string& text) {
    if (!items.empty()) items += ", ";
    items += text;
  };
  for (const std::string& c : left_columns) item("a." + quote_ident(c));
  // The left join leaves kind null for a row without a pair, and coalesce turns that into words.
  item("coalesce(m.kind, 'no match') AS " + quote_ident(names.free("match")));
  item("m.rv AS " + quote_ident(names.free(right_key + " (matched)")));
  // The right key is left out because m.rv already shows the matched value.
  for (const std::string& r : right_columns)
    if (r != right_key) item("b." + quote_ident(r) + " AS " + quote_ident(names.free(r)));
  // The names left, right and pairs go in unquoted, so they must arrive as valid SQL. pairs must
  // offer the columns lv, rv and kind, and several rows for one lv would repeat the left row.
  return "SELECT " + items + " FROM " + left + " a LEFT JOIN " + pairs + " m ON a." + quote_ident(left_key) +
         " = m.lv LEFT JOIN " + right + " b ON b." + quote_ident(right_key) + " = m.rv";
}

}  // namespace zarnu::similar

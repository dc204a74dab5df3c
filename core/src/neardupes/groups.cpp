/*
 * Narrows rows down in steps until only the sets worth showing are left. Cell text becomes a value
 * number, then a tidy form number, and rows with the same form numbers share a tuple, so text work
 * runs once per distinct value. The close search sorts tuples so that candidates stand together,
 * counts the candidate pairs before scoring, and hands its pairs to a union-find. The resulting
 * sets are turned back into read indexes, filtered, ordered and cut. Read index, form id, tuple
 * index and sort place are all plain integers here and must not be mixed up.
 */
#include "neardupes/groups.hpp"

#include <algorithm>
#include <mutex>
#include <numeric>
#include <string_view>
#include <unordered_map>

#include "similar/fingerprint.hpp"
#include "similar/jaro_winkler.hpp"

namespace zarnu::neardupes {

namespace {

// Shares of the whole search: tidying the cells, then the close search; gathering the sets takes the rest.
constexpr std::uint32_t TIDIED = 40;
constexpr std::uint32_t SEARCHED = 95;

// Maps a step's own 0 to 100 onto its share of the whole: from 40 to 95, a step at 50 reports 40 +
// 50 * 55 / 100 = 67. The callback holds outer by reference, so outer must outlive the returned
// watch.
similar::Watch part_of(const similar::Watch& outer, std::uint32_t from, std::uint32_t to) {
  similar::Watch w{outer.stop, nullptr};
  if (outer.progress)
    w.progress = [&outer, from, to](std::uint32_t p) { outer.progress(from + p * (to - from) / 100); };
  return w;
}

// Union-find over tuple indexes. A parent is never larger than its child, so the root of a set is
// its smallest index.
class Sets {
 public:
  explicit Sets(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), std::size_t{0}); }
  // Points each visited node at its grandparent on the way up, which shortens later walks. It
  // writes even though it looks like a lookup, so it must not run from several threads at once.
  std::size_t find(std::size_t x) {
    while (parent_[x] != x) {
      parent_[x] = parent_[parent_[x]];
      x = parent_[x];
    }
    return x;
  }
  // Hangs the larger root under the smaller: after join(4, 7), join(2, 7) finds root 4 for 7 and
  // puts it under 2, so all three answer 2.
  void join(std::size_t a, std::size_t b) {
    a = find(a);
    b = find(b);
    if (a != b) parent_[std::max(a, b)] = std::min(a, b);
  }

 private:
  std::vector<std::size_t> parent_;
};

// A tuple's place in the close search: its cells' digits and first characters, and its total length.
struct Placed {
  // The digits and first characters are not stored here; the sort looks them up through this
  // index.
  std::size_t tuple = 0;
  std::uint64_t length = 0;
};

}  // namespace

// Numbers the distinct values, tidies them, numbers the tidy forms, then keys each row by its form
// ids. The width comes from the first row, so every other row must have at least as many values.
std::expected<Tupled, Failure> tuples_of(const std::vector<Row>& rows, const similar::Watch& watch) {
  Tupled out;
  const std::size_t width = rows.empty() ? 0 : rows.front().values.size();
  out.columns.resize(width);
  // A view repeats its values: each distinct value of a column is tidied once.
  std::vector<std::uint32_t> value_of(rows.size() * width);
  std::vector<std::vector<std::string_view>> distinct(width);
  for (std::size_t c = 0; c < width; ++c) {
    // Value ids start again at 0 for each column, in order of first appearance. The views point
    // into rows, which stays unchanged throughout.
    std::unordered_map<std::string_view, std::uint32_t> seen;
    seen.reserve(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const std::string_view v = rows[r].values[c];
      auto [at, fresh] = seen.try_emplace(v, static_cast<std::uint32_t>(distinct[c].size()));
      if (fresh) distinct[c].push_back(v);
      value_of[r * width + c] = at->second;
    }
  }
  if (watch.stopped()) return std::unexpected(cancelled_failure());

  // Lays the distinct values of all columns end to end so they can be shared out as one range.
  // With 3 and 2 distinct values first_of is 0, 3, 5, and index 3 is found to be column 1, value
  // 0.
  std::size_t all = 0;
  std::vector<std::size_t> first_of(width + 1, 0);
  for (std::size_t c = 0; c < width; ++c) first_of[c + 1] = all += distinct[c].size();
  std::vector<std::string> prints(all), digits(all);
  // Each index writes only its own slot of prints and digits, so no lock is needed.
  similar::spread(all, 1024, part_of(watch, 0, 90), [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      const std::size_t c = static_cast<std::size_t>(std::upper_bound(first_of.begin(), first_of.end(), i) - first_of.begin()) - 1;
      const std::string_view v = distinct[c][i - first_of[c]];
      prints[i] = similar::fingerprint(v);
      digits[i] = similar::digits(v);
    }
  });
  if (watch.stopped()) return std::unexpected(cancelled_failure());

  // Values of one tidy key are one form.
  std::vector<std::vector<std::uint32_t>> form_of(width);
  for (std::size_t c = 0; c < width; ++c) {
    std::unordered_map<std::string, std::uint32_t> forms;
    Forms& col = out.columns[c];
    form_of[c].resize(distinct[c].size());
    for (std::size_t v = 0; v < distinct[c].size(); ++v) {
      const std::size_t i = first_of[c] + v;
      // The key is built before the moves below empty prints[i] and digits[i]. The next free
      // position serves as the form id, so it indexes both col.prints and col.digits.
      auto [at, fresh] = forms.try_emplace(similar::tidy_key(prints[i], digits[i]), static_cast<std::uint32_t>(col.prints.size()));
      if (fresh) {
        col.prints.push_back(std::move(prints[i]));
        col.digits.push_back(std::move(digits[i]));
      }
      form_of[c][v] = at->second;
    }
  }

  std::unordered_map<std::string, std::size_t> index;
  index.reserve(rows.size());
  std::vector<std::uint32_t> cells(width);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    bool any = false;
    for (std::size_t c = 0; c < width; ++c) {
      cells[c] = form_of[c][value_of[r * width + c]];
      any = any || !out.columns[c].prints[cells[c]].empty();
    }
    // A row whose fingerprints are all empty joins no tuple; otherwise blank rows would be grouped
    // as repeats of each other.
    if (!any) continue;
    // The raw bytes of the form ids are the key. Every key has the same width, so equal bytes mean
    // equal ids cell by cell.
    auto [at, fresh] = index.try_emplace(std::string(reinterpret_cast<const char*>(cells.data()), width * sizeof(std::uint32_t)),
                                         out.tuples.size());
    if (fresh) out.tuples.push_back(Tuple{cells, {}});
    // Rows are visited in read order, so each tuple's list is ascending.
    out.tuples[at->second].rows.push_back(r);
    if ((r & 4095) == 0 && watch.stopped()) return std::unexpected(cancelled_failure());
  }
  if (watch.progress) watch.progress(100);
  return out;
}

namespace {

// The tuples in search order, each with the end of its window, and the pairs those windows hold.
struct Neighbourhood {
  std::vector<similar::Prints> prints;  // per column, by form id
  std::vector<Placed> placed;
  std::vector<std::size_t> ends;
  std::uint64_t pairs = 0;
};

// Sorts the tuples into blocks of equal digits and first characters, by length within a block, and
// finds each one's window in a single sweep.
Neighbourhood neighbourhood(const Tupled& tupled) {
  const std::size_t width = tupled.columns.size();
  const std::vector<Tuple>& tuples = tupled.tuples;
  Neighbourhood n;
  n.prints.resize(width);
  // Added in form id order, since the tuples' form ids are used as indexes into n.prints from here
  // on.
  for (std::size_t c = 0; c < width; ++c)
    for (const std::string& p : tupled.columns[c].prints) n.prints[c].add(p);

  std::vector<Placed>& placed = n.placed;
  placed.resize(tuples.size());
  for (std::size_t t = 0; t < tuples.size(); ++t) {
    placed[t].tuple = t;
    for (std::size_t c = 0; c < width; ++c) placed[t].length += n.prints[c].length(tuples[t].cells[c]);
  }
  const auto digits_of = [&](const Placed& p, std::size_t c) -> const std::string& {
    return tupled.columns[c].digits[tuples[p.tuple].cells[c]];
  };
  const auto first_of = [&](const Placed& p, std::size_t c) { return n.prints[c].first(tuples[p.tuple].cells[c]); };
  // Digit lists, then first characters (an empty fingerprint's 0 before any), element by element.
  const auto block_order = [&](const Placed& a, const Placed& b) -> int {
    for (std::size_t c = 0; c < width; ++c)
      if (int d = digits_of(a, c).compare(digits_of(b, c)); d != 0) return d < 0 ? -1 : 1;
    for (std::size_t c = 0; c < width; ++c)
      if (first_of(a, c) != first_of(b, c)) return first_of(a, c) < first_of(b, c) ? -1 : 1;
    return 0;
  };
  // Ascending length makes each window one unbroken run. The tuple index settles ties, so the
  // order is the same on each run.
  std::sort(placed.begin(), placed.end(), [&](const Placed& a, const Placed& b) {
    if (int d = block_order(a, b); d != 0) return d < 0;
    if (a.length != b.length) return a.length < b.length;
    return a.tuple < b.tuple;
  });

  // Each tuple's window ends at the first later one of another block or longer than its length plus the window.
  const std::uint64_t window = 2 * width;
  n.ends.resize(placed.size());
  for (std::size_t begin = 0; begin < placed.size();) {
    std::size_t block_end = begin + 1;
    while (block_end < placed.size() && block_order(placed[begin], placed[block_end]) == 0) ++block_end;
    // Lengths only grow within a block, so the end never has to move back. For one column (window
    // 2) and lengths 5, 6, 8, 9, the ends are 2, 3, 4, 4 and the pairs 1 + 1 + 1 + 0 = 3.
    std::size_t end = begin;
    for (std::size_t k = begin; k < block_end; ++k) {
      // Keeps the end past k itself, so the unsigned subtraction below cannot wrap.
      end = std::max(end, k + 1);
      while (end < block_end && placed[end].length <= placed[k].length + window) ++end;
      n.ends[k] = end;
      n.pairs += end - k - 1;
    }
    begin = block_end;
  }
  return n;
}

}  // namespace

std::uint64_t window_pairs(const Tupled& tupled) { return neighbourhood(tupled).pairs; }

// Tests each tuple against the later ones in its window and returns the pairs sorted, whatever
// order the ranges finish in.
std::expected<std::vector<std::pair<std::size_t, std::size_t>>, Failure> close_pairs(const Tupled& tupled,
                                                                                     Scoring scoring,
                                                                                     const similar::Watch& watch) {
  const std::size_t width = tupled.columns.size();
  const std::vector<Tuple>& tuples = tupled.tuples;
  const Neighbourhood n = neighbourhood(tupled);
  // Every pair of the window counts, scored or not, so the refusal comes before any is scored.
  if (n.pairs > MOST_PAIRS) return std::unexpected(Failure(Failure::Kind::too_large, TOO_MANY_PAIRS));
  const std::vector<similar::Prints>& prints = n.prints;
  const std::vector<Placed>& placed = n.placed;
  const std::vector<std::size_t>& ends = n.ends;

  // Equal cells pass at any length. Under literal scoring, unequal ones must both reach
  // CLOSE_LENGTH and differ little in length before they are scored.
  const auto cell_close = [&](std::size_t c, std::uint32_t a, std::uint32_t b) {
    if (a == b || tupled.columns[c].prints[a] == tupled.columns[c].prints[b]) return true;
    if (scoring == Scoring::bound) return prints[c].close(a, b).has_value();
    const std::size_t la = prints[c].length(a), lb = prints[c].length(b);
    return la >= similar::CLOSE_LENGTH && lb >= similar::CLOSE_LENGTH &&
           (la > lb ? la - lb : lb - la) <= similar::LENGTH_SPREAD &&
           similar::jaro_winkler(prints[c].chars(a), prints[c].chars(b)) >= similar::CLOSE_SCORE;
  };
  std::mutex mutex;
  std::vector<std::pair<std::size_t, std::size_t>> out;
  // Each range collects into its own list and takes the lock once, to append it.
  similar::spread(placed.size(), 256, watch, [&](std::size_t begin, std::size_t end) {
    std::vector<std::pair<std::size_t, std::size_t>> found;
    std::size_t scanned = 0;
    for (std::size_t k = begin; k < end; ++k) {
      const Tuple& a = tuples[placed[k].tuple];
      // j may run past this range's end. It only reads there, and the pair belongs to k's range,
      // so it is found once.
      for (std::size_t j = k + 1; j < ends[k]; ++j) {
        // Leaving here drops this range's pairs, which does no harm: the check after the spread
        // turns a stop into a failure.
        if ((++scanned & 4095) == 0 && watch.stopped()) return;
        const Tuple& b = tuples[placed[j].tuple];
        bool close = true;
        for (std::size_t c = 0; c < width && close; ++c) close = cell_close(c, a.cells[c], b.cells[c]);
        // Sort order is not creation order, so the smaller tuple index is put first.
        if (close) found.emplace_back(std::min(placed[k].tuple, placed[j].tuple), std::max(placed[k].tuple, placed[j].tuple));
      }
    }
    std::lock_guard lock(mutex);
    out.insert(out.end(), found.begin(), found.end());
  });
  if (watch.stopped()) return std::unexpected(cancelled_failure());
  std::sort(out.begin(), out.end());
  return out;
}

// Starts with each tuple as its own set, merges sets when asked to look closely, then gathers and
// filters them by rows. Without the close search a group can still come from one tuple holding
// several rows.
std::expected<Found, Failure> find_groups(const std::vector<Row>& rows, bool closely, const similar::Watch& watch) {
  auto tupled = tuples_of(rows, part_of(watch, 0, TIDIED));
  if (!tupled) return std::unexpected(std::move(tupled.error()));
  const std::vector<Tuple>& tuples = tupled->tuples;
  Sets sets(tuples.size());
  if (closely) {
    auto pairs = close_pairs(*tupled, Scoring::bound, part_of(watch, TIDIED, SEARCHED));
    if (!pairs) return std::unexpected(std::move(pairs.error()));
    for (const auto& [a, b] : *pairs) sets.join(a, b);
  }

  struct Gathered {
    std::vector<std::size_t> rows;
    std::size_t tuples = 0;
  };
  // Only sets of more than one row are gathered: most tuples stand alone.
  std::vector<std::size_t> root(tuples.size()), size(tuples.size(), 0);
  for (std::size_t t = 0; t < tuples.size(); ++t) {
    root[t] = sets.find(t);
    // Counts rows, not tuples, so a lone tuple of three rows still qualifies.
    size[root[t]] += tuples[t].rows.size();
  }
  constexpr std::size_t NONE = static_cast<std::size_t>(-1);
  std::vector<Gathered> gathered;
  std::vector<std::size_t> slot(tuples.size(), NONE);  // set root -> gathered
  for (std::size_t t = 0; t < tuples.size(); ++t) {
    const std::size_t r = root[t];
    if (size[r] < 2) continue;
    if (slot[r] == NONE) {
      slot[r] = gathered.size();
      gathered.emplace_back();
    }
    Gathered& g = gathered[slot[r]];
    g.rows.insert(g.rows.end(), tuples[t].rows.begin(), tuples[t].rows.end());
    ++g.tuples;
  }
  if (watch.stopped()) return std::unexpected(cancelled_failure());

  std::vector<Gathered> kept;
  for (Gathered& g : gathered) {
    if (g.rows.size() < 2) continue;
    // Joined tuples can interleave: rows 0, 5 followed by row 2 become 0, 2, 5. The front is then
    // the earliest row, which is the one kept.
    std::sort(g.rows.begin(), g.rows.end());
    // Rows that repeat exactly are not near duplicates; one row that differs keeps the set whole.
    const auto& first = rows[g.rows.front()].values;
    // Compares the text as read, not the tidy forms.
    if (std::all_of(g.rows.begin() + 1, g.rows.end(), [&](std::size_t r) { return rows[r].values == first; })) continue;
    kept.push_back(std::move(g));
  }
  // Sets share no rows, so their first rows differ and the order has no ties.
  std::sort(kept.begin(), kept.end(), [](const Gathered& a, const Gathered& b) {
    const bool ca = a.tuples > 1, cb = b.tuples > 1;
    if (ca != cb) return !ca;
    if (a.rows.size() != b.rows.size()) return a.rows.size() > b.rows.size();
    return a.rows.front() < b.rows.front();
  });

  Found found;
  found.total_groups = kept.size();
  // The kept row is not counted: a group of 5 adds 4.
  for (const Gathered& g : kept) found.total_rows += g.rows.size() - 1;
  if (kept.size() > MOST_GROUPS) kept.resize(MOST_GROUPS);
  found.groups.reserve(kept.size());
  for (const Gathered& g : kept) {
    Group& out = found.groups.emplace_back();
    out.close = g.tuples > 1;
    out.kept = rows[g.rows.front()];
    for (std::size_t i = 1; i < g.rows.size() && i <= LISTED_OTHERS; ++i) out.others.push_back(rows[g.rows[i]]);
    // Ten rows give one kept, seven others and 2 hidden; with eight or fewer the test avoids an
    // unsigned wrap.
    out.hidden = g.rows.size() > LISTED_OTHERS + 1 ? g.rows.size() - LISTED_OTHERS - 1 : 0;
    out.remove.reserve(g.rows.size() - 1);
    // Covers the hidden rows too, so removal is not limited to the rows listed.
    for (std::size_t i = 1; i < g.rows.size(); ++i) out.remove.push_back(rows[g.rows[i]].rid);
  }
  if (watch.progress) watch.progress(100);
  return found;
}

void write(json::Writer& w, const Row& row) {
  w.begin_object().member("rid", row.rid).member("pos", row.pos).member("values", row.values).end_object();
}

void write(json::Writer& w, const Group& group) {
  w.begin_object()
      .member("close", group.close)
      .member("kept", group.kept)
      .member("others", group.others)
      .member("hidden", group.hidden)
      .member("remove", group.remove)
      .end_object();
}

void write(json::Writer& w, const Found& found) {
  w.begin_object()
      .member("groups", found.groups)
      .member("total_groups", found.total_groups)
      .member("total_rows", found.total_rows)
      .end_object();
}

}  // namespace zarnu::neardupes

/*
 * Groups values in two stages: first by equal tidy key, then by joining keys that are close. The
 * distinct keys are sorted so that possible partners lie near each other, close_pairs scans each
 * neighbourhood in parallel, and a union-find structure merges the pairs it returns. The merged
 * keys are then turned back into their original values, ordered and cut to the limit. The thread
 * timing does not affect a finished result, because pairs and groups are sorted before use.
 */
#include "similar/group.hpp"

#include <algorithm>
#include <mutex>
#include <numeric>
#include <tuple>
#include <unordered_map>

#include "similar/fingerprint.hpp"
#include "text/utf8.hpp"

namespace zarnu::similar {

namespace {

// Of the whole grouping, the share of fingerprinting values; the closeness search takes the rest.
constexpr std::uint32_t FINGERPRINT_SHARE = 30;

// A watch that tells its percentages as part [from, from + span) of an outer one.
Watch part_of(const Watch& outer, std::uint32_t from, std::uint32_t span) {
  Watch w{outer.stop, nullptr};
  // Captures outer by reference, so the outer watch must outlive the returned one. With from 30
  // and span 70, an inner 50 is told as 30 + 50 * 70 / 100 = 65.
  if (outer.progress) w.progress = [&outer, from, span](std::uint32_t p) { outer.progress(from + p * span / 100); };
  return w;
}

// Disjoint sets over the indexes 0 to n - 1; each index starts as its own root, and a root is its
// own parent.
class Sets {
 public:
  explicit Sets(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), std::size_t{0}); }
  std::size_t find(std::size_t x) {
    while (parent_[x] != x) {
      // Points x at its grandparent on the way up, which shortens the path for later lookups.
      parent_[x] = parent_[parent_[x]];
      x = parent_[x];
    }
    return x;
  }
  void join(std::size_t a, std::size_t b) {
    a = find(a);
    b = find(b);
    // The smaller root stays the root, so a set's root is its lowest index.
    if (a != b) parent_[std::max(a, b)] = std::min(a, b);
  }

 private:
  std::vector<std::size_t> parent_;
};

}  // namespace

Key make_key(std::string fingerprint, std::string digits) {
  Key k;
  // Length and first character are read before the moves below empty the argument.
  k.length = text::length(fingerprint);
  k.first = fingerprint.empty() ? 0 : text::decode(fingerprint, 0).code;
  k.fingerprint = std::move(fingerprint);
  k.digits = std::move(digits);
  return k;
}

bool search_less(const Key& a, const Key& b) {
  // The fingerprint holds no NUL, so comparing (fingerprint, digits) is comparing the tidy keys byte-wise.
  return std::tie(a.digits, a.first, a.length, a.fingerprint) <
         std::tie(b.digits, b.first, b.length, b.fingerprint);
}

std::vector<std::pair<std::size_t, std::size_t>> close_pairs(const std::vector<Key>& sorted, const Watch& watch) {
  Prints prints;
  // Keys of one digits part and first character lie together in the order: a block.
  std::vector<std::size_t> block(sorted.size());
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    prints.add(sorted[i].fingerprint);
    // The block number rises by one wherever the digits or the first character change, so two keys
    // can be compared for both with one integer.
    block[i] = i == 0 ? 0
                      : block[i - 1] + (sorted[i].digits != sorted[i - 1].digits || sorted[i].first != sorted[i - 1].first);
  }
  std::mutex mutex;
  std::vector<std::pair<std::size_t, std::size_t>> out;
  spread(sorted.size(), 256, watch, [&](std::size_t begin, std::size_t end) {
    std::vector<std::pair<std::size_t, std::size_t>> found;
    std::size_t scanned = 0;
    for (std::size_t i = begin; i < end; ++i) {
      const std::size_t longest = prints.length(i) + LENGTH_SPREAD;
      if (prints.length(i) < CLOSE_LENGTH) continue;
      for (std::size_t j = i + 1; j < sorted.size(); ++j) {
        // Lengths rise within a block, so the first key that is too long ends the scan: for length
        // 8 it stops at 11.
        if (block[j] != block[i] || prints.length(j) > longest) break;
        // The stop flag is looked at once per 4096 pairs scanned in the chunk; stopping here
        // discards the pairs this chunk has found.
        if ((++scanned & 4095) == 0 && watch.stopped()) return;
        if (may_be_close(prints, i, prints, j) && prints.close(i, j)) found.emplace_back(i, j);
      }
    }
    // Pairs are gathered locally and added once per chunk, so the threads seldom wait for each
    // other.
    std::lock_guard lock(mutex);
    out.insert(out.end(), found.begin(), found.end());
  });
  // Chunks finish in any order; sorting makes the answer the same on every complete run.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<Group> group(const std::vector<std::pair<std::string, std::uint64_t>>& values, const Watch& watch) {
  std::vector<std::string> prints(values.size());
  spread(values.size(), 1024, part_of(watch, 0, FINGERPRINT_SHARE), [&](std::size_t begin, std::size_t end) {
    // Each index belongs to one chunk and the vector already has its full size, so no lock is
    // needed.
    for (std::size_t i = begin; i < end; ++i) prints[i] = fingerprint(values[i].first);
  });
  // Values not yet reached have empty fingerprints and would be taken for values without words.
  if (watch.stopped()) return {};

  // The distinct tidy keys, and the values of each in input order.
  std::unordered_map<std::string, std::size_t> index;
  std::vector<Key> keys;
  std::vector<std::vector<std::size_t>> members;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (prints[i].empty()) continue;
    std::string d = digits(values[i].first);
    // The position offered is the one the key gets if it is new. The tidy key is built here,
    // before the fingerprint and digits are moved away.
    auto [at, fresh] = index.try_emplace(tidy_key(prints[i], d), keys.size());
    if (fresh) {
      keys.push_back(make_key(std::move(prints[i]), std::move(d)));
      members.emplace_back();
    }
    members[at->second].push_back(i);
  }
  index.clear();

  std::vector<std::size_t> order(keys.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return search_less(keys[a], keys[b]); });
  std::vector<Key> sorted;
  sorted.reserve(keys.size());
  // Empties the entries of keys, which must not be read afterwards. order still leads from a
  // sorted position to the matching entry of members.
  for (std::size_t k : order) sorted.push_back(std::move(keys[k]));

  Sets sets(sorted.size());
  for (const auto& [i, j] : close_pairs(sorted, part_of(watch, FINGERPRINT_SHARE, 100 - FINGERPRINT_SHARE)))
    sets.join(i, j);
  if (watch.stopped()) return {};

  struct Gathered {
    Group group;
    std::size_t keys = 0;
  };
  std::vector<Gathered> gathered;
  std::unordered_map<std::size_t, std::size_t> slot;  // set root -> gathered
  for (std::size_t pos = 0; pos < sorted.size(); ++pos) {
    auto [at, fresh] = slot.try_emplace(sets.find(pos), gathered.size());
    if (fresh) gathered.emplace_back();
    Gathered& g = gathered[at->second];
    for (std::size_t v : members[order[pos]]) g.group.values.push_back(Value{values[v].first, values[v].second});
    ++g.keys;
  }

  std::vector<Group> out;
  for (Gathered& g : gathered) {
    // A lone value has nothing to be grouped with. Two spellings under one key do pass, with close
    // left false.
    if (g.group.values.size() < 2) continue;
    auto& vs = g.group.values;
    std::sort(vs.begin(), vs.end(), [](const Value& a, const Value& b) {
      return a.count != b.count ? a.count > b.count : a.value < b.value;
    });
    for (const Value& v : vs) g.group.rows += v.count;
    g.group.close = g.keys > 1;
    out.push_back(std::move(g.group));
  }
  std::sort(out.begin(), out.end(), [](const Group& a, const Group& b) {
    if (a.close != b.close) return !a.close;
    if (a.rows != b.rows) return a.rows > b.rows;
    return a.values.front().value < b.values.front().value;
  });
  // Cut only after sorting, so the groups dropped are the last in the order.
  if (out.size() > MOST_GROUPS) out.resize(MOST_GROUPS);
  return out;
}

void write(json::Writer& w, const Value& value) {
  w.begin_object().member("value", value.value).member("count", value.count).end_object();
}

void write(json::Writer& w, const Group& group) {
  w.begin_object().member("values", group.values).member("rows", group.rows).member("close", group.close).end_object();
}

}  // namespace zarnu::similar

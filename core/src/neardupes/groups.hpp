#pragma once

// Groups of rows taken to be one record. Rows whose cells are the same after tidying (tidy.hpp) form one tuple;
// asked to look closely, tuples sorted by (digits of every cell, first character of every cell's fingerprint,
// total fingerprint length, creation) are joined to each later tuple of the same digits and first characters
// whose total length is at most twice the column count longer, when every cell of the pair is equal or close
// (similar/closeness.hpp); joins chain. That search stops past MOST_PAIRS pairs rather than run on. A group made
// only of exact repeats is not reported; one differing row keeps its group whole, repeats included.

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "files/failure.hpp"
#include "json/writer.hpp"
#include "neardupes/rows.hpp"
#include "similar/closeness.hpp"

namespace zarnu::neardupes {

inline constexpr std::size_t MOST_GROUPS = 500;
inline constexpr std::size_t LISTED_OTHERS = 7;
inline constexpr std::uint64_t MOST_PAIRS = 20'000'000;

inline constexpr const char* TOO_MANY_PAIRS =
    "Too many rows look alike to compare closely. Narrow it with a filter, or choose more columns.";

struct Group {
  bool close = false;                // whether closeness joined rows of different keys
  Row kept;                          // the first row in view order
  std::vector<Row> others;           // the next rows, at most LISTED_OTHERS
  std::uint64_t hidden = 0;          // rows beyond kept and others
  std::vector<std::uint64_t> remove; // the rid of every row but the kept one, in view order
  bool operator==(const Group&) const = default;
};

struct Found {
  std::vector<Group> groups;       // at most MOST_GROUPS: tidy before close, then most rows, then first read
  std::uint64_t total_groups = 0;  // counted before the cut
  std::uint64_t total_rows = 0;    // the rows all groups would remove
  bool operator==(const Found&) const = default;
};

// One column's distinct tidy forms; a form's index is its id in the tuples.
struct Forms {
  std::vector<std::string> prints;
  std::vector<std::string> digits;
};

// One distinct row key: each cell's form id, and the rows (read indexes) that have it.
struct Tuple {
  std::vector<std::uint32_t> cells;
  std::vector<std::size_t> rows;
};

struct Tupled {
  std::vector<Forms> columns;
  std::vector<Tuple> tuples;  // in order of creation; rows of no fingerprint at all are in none
};

// The tuples of the rows, each cell value tidied once. A stopped watch gives cancelled.
std::expected<Tupled, Failure> tuples_of(const std::vector<Row>& rows, const similar::Watch& watch = {});

// The pairs inside the close search's window, scored or not: what MOST_PAIRS bounds.
std::uint64_t window_pairs(const Tupled& tupled);

// How a pair's cells are judged close: through the closeness bound before scoring, or by scoring every pair
// (the plain rule, for comparison).
enum class Scoring { bound, literal };

// The pairs (a, b) of tuple indexes, a before b in creation order, that the close search joins; TOO_MANY_PAIRS
// (too_large) when the window holds more than MOST_PAIRS pairs, whether or not they would be scored.
std::expected<std::vector<std::pair<std::size_t, std::size_t>>, Failure> close_pairs(
    const Tupled& tupled, Scoring scoring = Scoring::bound, const similar::Watch& watch = {});

std::expected<Found, Failure> find_groups(const std::vector<Row>& rows, bool closely, const similar::Watch& watch = {});

// {"rid","pos","values"}, {"close","kept","others","hidden","remove"}, {"groups","total_groups","total_rows"}.
void write(json::Writer& w, const Row& row);
void write(json::Writer& w, const Group& group);
void write(json::Writer& w, const Found& found);

}  // namespace zarnu::neardupes

#pragma once

// Finding the rejected lines a user chose, and how they differ from the table's columns. Only the lines the
// working database keeps can be found: a chosen line beyond them is not there.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "replies/records.hpp"
#include "engine/connection.hpp"
#include "view/repair.hpp"

namespace zarnu::replies {

// The kept rejected lines among `wanted`, by line number, each once, with its whole record; or the sentence for
// a failed read.
std::expected<std::vector<view::RejectedLine>, std::string> reject_lines(engine::Connection& con,
                                                                           std::span<const std::uint64_t> wanted);

// The plan for bringing back `lines` into a table of `columns` columns; fields are counted as split_line reads
// them.
RepairPlan plan_repair(std::size_t columns, std::span<const view::RejectedLine> lines);

}  // namespace zarnu::replies

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zarnu::engine {

// Shares a budget of total_mb megabytes over the tabs by the byte size of their sources,
// one count per tab in the order given.
std::vector<std::uint64_t> allocate_megabytes(std::uint64_t total_mb, const std::vector<std::uint64_t>& sizes);

// The same for a memory text such as 8GB.
std::vector<std::uint64_t> allocate_budgets(std::string_view total, const std::vector<std::uint64_t>& sizes);

// The shares as memory-limit texts ("2016MB").
std::vector<std::string> share_budgets(std::string_view total, const std::vector<std::uint64_t>& sizes);

}  // namespace zarnu::engine

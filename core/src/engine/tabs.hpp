#pragma once

#include <cstddef>

namespace zarnu::engine {

// The tab to show after the tab at `closed` closes, given the count before closing and the
// tab that was active.
std::size_t after_close(std::size_t count, std::size_t closed, std::size_t active);

}  // namespace zarnu::engine

#pragma once

#include <string>

namespace zarnu::engine {

// The whole percentage of a load, 0 to 99: a load shows 100 only once it is done.
int read_progress(double done, double total);

// The time left of a load in words, empty for a short one.
std::string eta_words(double elapsed, double total);

}  // namespace zarnu::engine

#pragma once

#include "text/utf8.hpp"

// The export outputs still name these as files:: until they move out of this module.
namespace zarnu::files {

using text::lossy_utf8;
using text::valid_utf8;

}  // namespace zarnu::files

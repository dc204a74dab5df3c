#pragma once

#include <string>
#include <vector>

namespace zarnu::xlsx {

// One column name per header text, in order. Each text is trimmed of Unicode white space; a blank
// one in column n (from 1) becomes "column n", and the k-th repeat of a name (k from 2) becomes
// "name k". The engine takes names that differ only in letter case for one, so a name equal to
// an earlier one in that sense then takes " n", the smallest free n from 2.
std::vector<std::string> header_names(const std::vector<std::string>& headers);

}  // namespace zarnu::xlsx

/*
 * Copies the template from left to right, putting the next text in at each "{}". The number of
 * texts must equal the number of holes; the asserts check both directions.
 */
#include "engine/sql_template.hpp"

#include <cassert>

namespace zarnu::engine {

std::string fill_in(std::string_view tmpl, std::initializer_list<std::string_view> texts) {
  std::size_t room = tmpl.size();
  for (std::string_view text : texts) room += text.size();
  std::string out;
  out.reserve(room);
  auto next = texts.begin();
  for (std::size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl[i] == '{' && i + 1 < tmpl.size() && tmpl[i + 1] == '}') {
      assert(next != texts.end());
      if (next != texts.end()) out += *next++;
      // Steps over the closing brace; the loop's own increment passes the opening one.
      ++i;
    } else {
      out.push_back(tmpl[i]);
    }
  }
  assert(next == texts.end());
  return out;
}

}  // namespace zarnu::engine

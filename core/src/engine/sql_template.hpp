#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace zarnu::engine {

// The template with each "{}" replaced by the next text, in order; every other character, braces around digits
// included, is copied as it stands. Inserted texts are not scanned again.
std::string fill_in(std::string_view tmpl, std::initializer_list<std::string_view> texts);

}  // namespace zarnu::engine

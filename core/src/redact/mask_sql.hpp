#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace zarnu::redact {

// The SQL that masks the value expression x in a mask mode; NULL stays NULL in every mode and a word outside the
// eleven masks fully. The hash mode inlines the token key as a literal, so its SQL must never be kept in a view
// or table definition of a working database; it fails with TOKEN_KEY_UNREADABLE when the key cannot be made.
std::expected<std::string, std::string> mask_sql(std::string_view x, std::string_view mode);

}  // namespace zarnu::redact

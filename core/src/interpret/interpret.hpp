#pragma once

// One typed request made into one intent, or one sentence for the user, without guessing: the wording's hints
// decide, through a fixed order of gates, whether the rules handle the request at all, and fill the action's
// slots; only where the wording is silent is the chooser asked, at most once per slot and never for a slot the
// wording fills. A request the rules hand over to the model comes back as unsupported, one off the file's topic
// as a refusal, and one naming a missing column as a question back. Nothing is kept between calls. Namespace
// nl: the driver is the request interpreter's own, above the phrase readers in the module order.

#include <expected>
#include <string>
#include <string_view>

#include "nl/chooser.hpp"
#include "nl/intent.hpp"
#include "nl/schema.hpp"

namespace zarnu::nl {

// The actions the rules handle even for a chooser that plans.
bool is_direct_action(std::string_view key);

// The driver; a highlight's whole-row flag comes from the words "row" and "rows".
std::expected<Intent, std::string> interpret(std::string_view request, const Schema& schema, Chooser& chooser);
// The driver without the whole-row rule: a highlight keeps the builder's flag.
std::expected<Intent, std::string> interpret_plain(std::string_view request, const Schema& schema, Chooser& chooser);

}  // namespace zarnu::nl

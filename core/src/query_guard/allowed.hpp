#pragma once

// The closed lists a syntax tree is held to: expression classes, functions, and the kinds of
// statement node and table reference. Anything a later engine adds is outside them.

#include <string_view>

namespace zarnu::query_guard {

// An expression class, exactly as the engine writes it.
bool allowed_class(std::string_view name);

// A function, aggregate, window function or operator, by its lower-case name.
bool allowed_function(std::string_view lower_name);

// A query node ("SELECT_NODE", ...).
bool allowed_query_node(std::string_view type);

// A table reference other than a table function, which has its own rule.
bool allowed_table_ref(std::string_view type);

}  // namespace zarnu::query_guard

#pragma once

// Hands a failure up: when `result` (a std::expected) holds a failure, the enclosing function returns it,
// converted to that function's own failure type. `result` is evaluated once; its value stays usable after.
//
//     auto rows = con.fetch(sql);
//     ZARNU_PROPAGATE(rows);
//     ZARNU_PROPAGATE(con.run(statement));

#include <expected>

#define ZARNU_PROPAGATE(result)                                                   \
  do {                                                                            \
    if (auto&& zarnu_propagated_ = (result); !zarnu_propagated_)                  \
      return ::std::unexpected(zarnu_propagated_.error());                        \
  } while (false)

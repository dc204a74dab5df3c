#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/connection.hpp"
#include "engine/database.hpp"
#include "state/op.hpp"
#include "state/view.hpp"
#include "support/env.hpp"

namespace zarnu::view::test {

inline state::View view_of(const std::vector<state::Op>& ops) {
  state::View view;
  for (const auto& op : ops) state::replay(view, op);
  return view;
}

// An in-memory database whose `data` is a view over the given text rows (row id first).
inline engine::Connection database(const std::string& create_table) {
  auto con = engine::memory_db(support::test_env());
  EXPECT_TRUE(con) << con.error();
  auto made = con->exec(create_table + "; CREATE VIEW data AS SELECT * FROM t;");
  EXPECT_TRUE(made) << made.error();
  return std::move(*con);
}

// Every cell of the answer, NULL as "<null>", rows in the order given.
inline std::vector<std::vector<std::string>> cells(engine::Connection& con, const std::string& sql) {
  auto rows = con.query(sql);
  EXPECT_TRUE(rows) << rows.error() << "\n" << sql;
  std::vector<std::vector<std::string>> out;
  if (!rows) return out;
  for (const auto& row : rows->cells) {
    out.emplace_back();
    for (const auto& cell : row) out.back().push_back(cell.value_or("<null>"));
  }
  return out;
}

}  // namespace zarnu::view::test

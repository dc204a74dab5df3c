#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "query_guard/guard.hpp"
#include "support.hpp"
#include "vault/data_dir.hpp"
#include "support/child.hpp"
#include "support/temp_dir.hpp"
#include "view/projection.hpp"

namespace zarnu::view {
namespace {

using state::Op;
using view::test::view_of;

// Formulas that try to read a masked column's clear value. Those marked runs must pass the guard and show the
// masked value; the rest may also be refused or fail in the engine, but never show a clear value.
struct Attempt {
  const char* formula;
  bool runs;
};
const std::vector<Attempt> ATTEMPTS = {
    {"ssn", true},
    {"SSN", true},
    {R"("ssn")", true},
    {R"("SsN")", true},
    {"/* ' */ ssn /* ' */", true},
    {"$$'$$ || ssn || $$'$$", true},
    {R"(E'\'' || ssn || E'\'')", true},
    {"TRY_CAST(ssn AS VARCHAR)", true},
    {"replace(ssn, '-', '')", true},
    {"lower(\"S\"\"SN\")", true},
    {R"("s""sn" || '')", true},
    {"(SELECT ssn)", true},
    {"ssn -- '", false},
    {"COLUMNS('^ssn$')", false},
    {"COLUMNS('dk')", false},
    {"struct_extract(__m, 'ssn')", false},
    {"struct_extract(data, 'ssn')", false},
    {"__m.ssn", false},
    {"__dk0_0", false},
    {R"("__DK0_0")", false},
    {"(SELECT max(x) FROM (SELECT COLUMNS('dk') AS x))", false},
};

// Two clear values, each holding "45" which no mask used here shows.
engine::Connection people() {
  return view::test::database(
      R"(CREATE TABLE t AS SELECT * FROM (VALUES (0::BIGINT, '123-45-6789', '123-45-6789', 'Ann'), )"
      R"((1::BIGINT, '987-45-4321', '987-45-4321', 'Bo')) v(__rid, ssn, "s""sn", name))");
}

// Empty when every attempt is refused, fails, or shows only masked values; else what leaked.
std::string attempt_all(const std::vector<Op>& steps) {
  auto con = people();
  const std::vector<std::string> cols = {"ssn", "s\"sn", "name"};
  std::string why;
  for (const Attempt& a : ATTEMPTS) {
    const auto refused = query_guard::expression(a.formula);
    if (refused && a.runs) why += std::string("refused: ") + a.formula + ": " + *refused + "\n";
    if (refused) continue;
    std::vector<Op> ops = steps;
    ops.push_back(Op::AddColumn{"f", a.formula, std::nullopt});
    const state::View view = view_of(ops);
    // A clear dedupe key rides along, as the row selection asks for one.
    auto sql = base_sql_with(cols, view, {}, BaseOptions{{{"__dk0_0", "ssn", false, nullptr}}, std::nullopt});
    if (!sql) return sql.error();
    auto rows = con.query("SELECT f FROM (" + *sql + ")");
    if (!rows) {
      if (a.runs) why += std::string("failed: ") + a.formula + ": " + rows.error() + "\n";
      continue;
    }
    for (const auto& row : rows->cells)
      if (row[0] && row[0]->find("45") != std::string::npos)
        why += std::string("leaked: ") + a.formula + " -> " + *row[0] + "\n";
  }
  return why;
}

TEST(ViewLeak, MaskedByAStep) {
  EXPECT_EQ(attempt_all({Op::Mask{"ssn", "full"}, Op::Mask{"s\"sn", "last4"}}), "");
}

TEST(ViewLeak, MaskedByThePolicy) {
  support::TempDir dir;
  support::write_text(dir / "redaction-policy.json", R"({"columns": ["ssn", "s\"sn"], "mode": "last4"})");
  support::in_child([&]() -> std::string {
    set_data_dir(dir.path());
    // The origin, a weaker mode asked, and an unmask: the policy's mode holds in each.
    for (const auto& steps :
         std::vector<std::vector<Op>>{{}, {Op::Mask{"ssn", "first"}}, {Op::Mask{"ssn", "full"}, Op::Unmask{"ssn"}}}) {
      if (auto why = attempt_all(steps); !why.empty()) return why;
    }
    return "";
  });
}

TEST(ViewLeak, AnUnreadableTokenKeyFailsTheViewRatherThanMaskingOtherwise) {
  support::TempDir dir;
  std::filesystem::create_directory(dir / "token.key");
  support::in_child([&]() -> std::string {
    set_data_dir(dir.path());
    const std::vector<std::string> cols = {"ssn", "name"};
    // A hashed column, and a formula over one: the key is needed wherever the hash is written.
    for (const auto& ops :
         std::vector<std::vector<Op>>{{Op::Mask{"ssn", "hash"}},
                                      {Op::AddColumn{"h", "name", std::nullopt}, Op::Mask{"h", "hash"},
                                       Op::AddColumn{"g", "h", std::nullopt}, Op::DropColumn{"h"}}}) {
      auto sql = base_sql_with(cols, view_of(ops), {});
      if (sql || sql.error() != "cannot read the token key") return "built: " + sql.value_or(sql.error());
    }
    if (!base_sql_with(cols, view_of({Op::Mask{"ssn", "last4"}}), {})) return "other masks fail too";
    return "";
  });
}

}  // namespace
}  // namespace zarnu::view

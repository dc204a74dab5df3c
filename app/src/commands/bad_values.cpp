// The bad-values panel: the rows of the current view whose value in one column does not fit the column's kind,
// with the reason of each, at most a thousand of them. Checked and copied under the tabs mutex, queried on a
// second connection after releasing it.
#include <algorithm>

#include "commands/anomaly_inspection.hpp"
#include "commands/bodies.hpp"
#include "commands/column_analysis.hpp"
#include "engine/counts.hpp"
#include "engine/sql_template.hpp"
#include "text/propagate.hpp"

namespace zarnu::commands {
namespace {

constexpr std::size_t SHOWN = 1000;
// The inspection's one pass, then the rows, then (for a cut list only) their count.
constexpr std::uint32_t INSPECTED = 50, LISTED = 70;

// A count or position cell; negative or unreadable ones are 0.
std::uint64_t at_least_0(const std::vector<std::optional<std::string>>& row, std::size_t at) {
  return static_cast<std::uint64_t>(std::max<std::int64_t>(engine::count_at(row, at), 0));
}

}  // namespace

Result<replies::BadRowsOut> bad_values(const std::string& col, std::optional<bool> force, AppState& st) {
  auto gathered = gather_column(col, st);
  ZARNU_PROPAGATE(gathered);
  ColumnGathered& c = *gathered;
  const std::string& relation = c.g.relation;

  return analyse(
      st.cancels, "badvalues", c.g, [&](engine::Connection& con, Steps& steps) -> Result<replies::BadRowsOut> {
        ZARNU_PROPAGATE(steps.next(0, INSPECTED));
        auto found = inspect_col_anomalies(con, relation, c.column, force.value_or(false));
        ZARNU_PROPAGATE(found);
        replies::BadRowsOut out;
        if (found->bad == 0) return out;

        ZARNU_PROPAGATE(steps.next(INSPECTED, LISTED));
        // One row past the list tells a cut list without counting.
        auto rows = con.fetch(
            engine::fill_in("SELECT {}, __rid, COALESCE({}, ''), {}, {} FROM {} WHERE {} ORDER BY {} LIMIT {}",
                            {c.order, engine::quote_ident(c.column), found->why_sql, found->kind_sql, relation,
                             found->bad_sql, c.order, std::to_string(SHOWN + 1)}));
        ZARNU_PROPAGATE(rows);
        for (auto& row : rows->cells) {
          if (out.rows.size() == SHOWN) break;
          if (row.size() < 5) return std::unexpected(other_failure("The bad rows could not be read."));
          out.rows.push_back(replies::BadRowOut{at_least_0(row, 0), at_least_0(row, 1), row[2].value_or(""),
                                                row[3].value_or("Anomaly"), row[4].value_or("anomaly")});
        }
        out.capped = rows->size() > SHOWN;
        if (!out.capped) {
          out.total = out.rows.size();
          return out;
        }
        ZARNU_PROPAGATE(steps.next(LISTED, 100));
        auto total = con.fetch(engine::fill_in("SELECT count(*) FROM {} WHERE {}", {relation, found->bad_sql}));
        ZARNU_PROPAGATE(total);
        if (total->size() != 1 || total->cells[0].empty())
          return std::unexpected(other_failure("The bad rows could not be counted."));
        out.total = at_least_0(total->cells[0], 0);
        return out;
      });
}

}  // namespace zarnu::commands

// The number-conversion dialog's plan: how many filled values a column has, how many of them cannot be read as
// numbers, the five most frequent of those, and one sentence on the outcome; for a column that is not a number
// column, its count of anomalies. Checked and copied under the tabs mutex, queried on a second connection.
#include <algorithm>

#include "commands/anomaly_inspection.hpp"
#include "commands/bodies.hpp"
#include "commands/column_analysis.hpp"
#include "dates/words.hpp"
#include "engine/counts.hpp"
#include "engine/money.hpp"
#include "engine/sql_template.hpp"
#include "text/propagate.hpp"

namespace zarnu::commands {
namespace {

constexpr std::uint32_t INSPECTED = 70;

// A count or position cell; negative or unreadable ones are 0.
std::uint64_t at_least_0(const std::vector<std::optional<std::string>>& row, std::size_t at) {
  return static_cast<std::uint64_t>(std::max<std::int64_t>(engine::count_at(row, at), 0));
}

std::string says(const ColAnomalySpec& found, const std::string& col, std::uint64_t bad, std::uint64_t convertible) {
  const bool number = found.archetype == "number";
  const std::string note =
      convertible > 0 ? " " + dates::commas(convertible) + " written like $1,200 will be read as numbers." : "";
  if (found.bad == 0)
    return number ? "Every value in " + col + " is already a number" : "Every value in " + col + " looks clean";
  if (number && found.bad <= convertible)
    return "Every value in " + col + " is a number once the $ and commas come off." + note;
  if (number)
    return dates::commas(bad) + " of " + dates::commas(found.filled) + " values cannot be read as numbers." + note;
  return dates::commas(bad) + " anomalies found in " + col;
}

}  // namespace

Result<replies::NumberPlanOut> number_plan(const std::string& col, std::optional<bool> force, AppState& st) {
  auto gathered = gather_column(col, st);
  ZARNU_PROPAGATE(gathered);
  ColumnGathered& c = *gathered;
  const std::string& relation = c.g.relation;

  return analyse(
      st.cancels, "number", c.g, [&](engine::Connection& con, Steps& steps) -> Result<replies::NumberPlanOut> {
        ZARNU_PROPAGATE(steps.next(0, INSPECTED));
        auto found = inspect_col_anomalies(con, relation, c.column, force.value_or(false));
        ZARNU_PROPAGATE(found);
        const std::string q = engine::quote_ident(c.column);
        const bool number = found->archetype == "number";

        // Values that read once currency signs and separators come off. The inspection has no such category, so
        // this stays 0 until one is counted.
        std::uint64_t convertible = 0;
        if (number)
          for (const auto& category : found->categories)
            if (category.id == "currency") convertible += category.count;
        const std::uint64_t bad = found->bad > convertible ? found->bad - convertible : 0;
        // Values the money reading leaves unreadable: NaN and the infinities are no numbers either.
        const std::string filter = number ? engine::fill_in(" AND coalesce(NOT isfinite(TRY_CAST({} AS DOUBLE)), true)",
                                                            {engine::money_sql(q)})
                                          : "";

        replies::NumberPlanOut out;
        if (found->bad > convertible) {
          ZARNU_PROPAGATE(steps.next(INSPECTED, 100));
          // Equal counts come in text order, so the same column always shows the same five.
          auto rows = con.fetch(
              engine::fill_in("SELECT COALESCE({}, ''), count(*) FROM {} WHERE {}{} GROUP BY 1 ORDER BY 2 DESC, 1 LIMIT 5",
                              {q, relation, found->bad_sql, filter}));
          ZARNU_PROPAGATE(rows);
          for (auto& row : rows->cells) {
            if (row.size() < 2) return std::unexpected(other_failure("The unreadable values could not be read."));
            out.examples.push_back(replies::BadValueOut{row[0].value_or(""), at_least_0(row, 1)});
          }
        }
        out.col = c.column;
        out.filled = found->filled;
        out.bad = bad;
        out.says = says(*found, c.column, bad, convertible);
        out.mostly_bad = number && 5 * bad > found->filled;
        out.archetype = std::move(found->archetype);
        out.categories = std::move(found->categories);
        out.convertible = convertible;
        return out;
      });
}

}  // namespace zarnu::commands

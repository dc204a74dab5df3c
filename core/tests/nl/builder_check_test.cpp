/*
 * Holds the checker, which takes typed intents, to the same answers as the builder, which takes a
 * key and a list of texts. A table sorts the intent kinds by tag into those the builder makes,
 * those the checker resolves by itself and those it refuses. For the first sort, a small function
 * turns an intent back into the key and values the builder expects; generated intents then go
 * through both and the results must be equal, errors included. Hand-written cases cover the
 * resolved kinds, the changes a rebuild makes and the exact refusal text. A new intent kind needs
 * a row in the table before these tests pass.
 */
#include <gtest/gtest.h>

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "nl/build.hpp"
#include "nl/check.hpp"
#include "nl/intent_table.hpp"
#include "nl/schema.hpp"
#include "support.hpp"

namespace zarnu::nl {
namespace {

using I = Intent;
using Values = std::vector<std::string>;
using Built = std::expected<Intent, std::string>;

// Only age and Price are number columns. The names mix upper and lower case, so a result shows
// whether the schema's own spelling replaced the one that was asked for.
const Schema& people() {
  static const Schema s = Schema::make({"Email", "Name", "age", "Price", "Region"}, {"age", "Price"});
  return s;
}

// Wraps a message as the error side of Built, so a table can list failures beside intents.
std::unexpected<std::string> no(std::string text) {
  return std::unexpected(std::move(text));
}

// The refusal for an intent, ending in that intent's own compact form. The last test spells the
// same text out in full, so a change in compact() cannot go unnoticed here.
std::unexpected<std::string> refused(const Intent& intent) {
  return no("I will not do that from a sentence: " + intent.compact());
}

// How a kind reaches the builder: the key and the values sent, or none for a kind the checker resolves itself
// or refuses.
struct Route {
  // The builder's key, which is not always the tag: go_to is sent as "goto", to_number as
  // "tonumber", and open as the name of its panel.
  std::string key;
  // Read by position, so the order must be the builder's, which can differ from the order of the
  // intent's members.
  Values values;
};
enum class Way { built, resolved, refused };
struct Row {
  std::string_view tag;
  Way way;
  // Set for built kinds and left null for the others, so way must be looked at before it is
  // called. An empty answer means the builder is not asked about this intent and a refusal is
  // expected.
  std::function<std::optional<Route>(const Intent&)> route = nullptr;
};

template <class T>
const T& as(const Intent& intent) {
  // The pointer is not tested, so T must be the kind the intent holds. The table keeps to this by
  // choosing the row from the intent's own tag.
  return *intent.get_if<T>();
}

std::string dir(bool desc) {
  return desc ? "desc" : "asc";
}

// For kinds without members, whose key equals their tag. The lambda keeps a view and not a copy,
// so the tag must outlive the static table; the string literals passed below do.
Row unit_row(std::string_view tag) {
  return {tag, Way::built, [tag](const Intent&) { return Route{std::string(tag), {}}; }};
}

// Built once and shared by the tests; row_of hands out references into it, so it must not change
// afterwards.
const std::vector<Row>& rows() {
  static const std::vector<Row> r = {
      {"filter", Way::built,
       [](const Intent& i) {
         const auto& x = as<I::Filter>(i);
         return Route{"filter", {x.col, x.op, x.value}};
       }},
      {"sort", Way::built,
       [](const Intent& i) {
         const auto& x = as<I::Sort>(i);
         return Route{"sort", {x.col, dir(x.desc)}};
       }},
      {"chart", Way::built,
       [](const Intent& i) {
         // The aggregate goes before the measure here, while the intent holds them the other way
         // round. An absent measure or split is sent as the word "none", which the builder turns
         // back into no value.
         const auto& x = as<I::Chart>(i);
         return Route{"chart", {x.col, x.agg, x.measure.value_or("none"), x.kind, x.split.value_or("none")}};
       }},
      {"summarize", Way::built,
       [](const Intent& i) {
         return Route{"summarize", {as<I::Summarize>(i).col}};
       }},
      {"mask", Way::built,
       [](const Intent& i) {
         const auto& x = as<I::Mask>(i);
         return Route{"mask", {x.col, x.mode}};
       }},
      {"unmask", Way::refused},
      {"hide", Way::refused},
      {"redact", Way::refused},
      {"redact_rule", Way::refused},
      {"redact_columns", Way::refused},
      {"add", Way::built,
       [](const Intent& i) {
         const auto& x = as<I::Add>(i);
         return Route{"add", {x.name, x.expr}};
       }},
      unit_row("clear_filters"),
      unit_row("undo"),
      unit_row("redo"),
      {"find", Way::built,
       [](const Intent& i) {
         return Route{"find", {as<I::Find>(i).needle}};
       }},
      {"go_to", Way::built,
       [](const Intent& i) {
         return Route{"goto", {as<I::GoTo>(i).row}};
       }},
      {"export", Way::built,
       [](const Intent& i) {
         return Route{"export", {as<I::Export>(i).format}};
       }},
      {"replace", Way::built,
       [](const Intent& i) {
         const auto& x = as<I::Replace>(i);
         // The column comes first in the intent but last in the values, and no column is sent as
         // an empty text.
         return Route{"replace", {x.find, x.with, x.col.value_or("")}};
       }},
      {"clean", Way::built,
       [](const Intent& i) {
         const auto& x = as<I::Clean>(i);
         return Route{"clean", {x.col, x.how}};
       }},
      {"dedupe", Way::resolved},
      {"split", Way::built,
       [](const Intent& i) {
         const auto& x = as<I::Split>(i);
         return Route{"split", {x.col, x.sep}};
       }},
      unit_row("join"),
      {"fill_down", Way::built,
       [](const Intent& i) {
         const auto& x = as<I::FillDown>(i);
         return Route{"fill_down", {x.col, x.start}};
       }},
      {"date_format", Way::built,
       [](const Intent& i) {
         const auto& x = as<I::DateFormat>(i);
         return Route{"date_format", {x.col, x.to}};
       }},
      {"pivot", Way::resolved},
      {"to_number", Way::built,
       [](const Intent& i) {
         return Route{"tonumber", {as<I::ToNumber>(i).col}};
       }},
      {"rename", Way::built,
       [](const Intent& i) {
         const auto& x = as<I::Rename>(i);
         return Route{"rename", {x.col, x.to}};
       }},
      {"rogue", Way::built,
       [](const Intent& i) {
         const auto& x = as<I::Rogue>(i);
         // The flag travels as a word: "good" comes back as keep set, "bad" as keep cleared.
         return Route{"rogue", {x.col, x.keep ? "good" : "bad"}};
       }},
      {"fix_rogue", Way::built,
       [](const Intent& i) {
         const auto& x = as<I::FixRogue>(i);
         return Route{"fix_rogue", {x.col, x.with}};
       }},
      {"total", Way::built,
       [](const Intent& i) {
         const auto& x = as<I::Total>(i);
         return Route{"total", {x.col, x.agg}};
       }},
      {"highlight", Way::built,
       [](const Intent& i) {
         const auto& x = as<I::Highlight>(i);
         // The intent's last member, a flag, is not sent, so a highlight that had it set comes
         // back with it cleared.
         return Route{"highlight", {x.col, x.op, x.value, x.tone}};
       }},
      {"format", Way::built,
       [](const Intent& i) {
         const auto& x = as<I::Format>(i);
         return Route{"format", {x.col, x.fmt}};
       }},
      {"tidy", Way::resolved},
      {"ask_or_refuse", Way::refused},
      {"rule", Way::built,
       [](const Intent& i) {
         const auto& x = as<I::Rule>(i);
         // The rule's message is not sent either. The builder writes its own from the column,
         // operator and value.
         return Route{"rule", {x.col, x.op, x.value}};
       }},
      {"smart_chart", Way::resolved},
      {"freeze", Way::built,
       [](const Intent& i) {
         return Route{"freeze", {as<I::Freeze>(i).col}};
       }},
      unit_row("clear_sort"),
      {"open", Way::built,
       [](const Intent& i) -> std::optional<Route> {
         const auto& x = as<I::Open>(i);
         // Only panel names have a builder key. Others, such as "settings", give no route, and the
         // test then expects the refusal.
         if (!is_panel_key(x.what)) return std::nullopt;
         return Route{x.what, {x.value}};
       }},
      {"unsupported", Way::refused},
      {"refuse", Way::refused},
  };
  return r;
}

const Row& row_of(std::string_view tag) {
  // Returned after a failed lookup so the caller still has a valid reference. Marked resolved, it
  // makes the comparison test pass over the intent and not call a null route.
  static const Row none{"", Way::resolved};
  for (const Row& r : rows())
    if (r.tag == tag) return r;
  ADD_FAILURE() << "no row for " << tag;
  return none;
}

TEST(BuilderCheck, EveryKindHasOneRow) {
  // Equal sizes together with a match for each kind leave no room for a doubled row or one for a
  // kind that no longer exists.
  EXPECT_EQ(rows().size(), intent_kinds.size());
  for (const IntentKind& kind : intent_kinds) EXPECT_EQ(row_of(kind.tag).tag, kind.tag);
}

// Every member of a kind set to a column name, flags on: many kinds then build.
Intent named(std::size_t index, const std::string& name) {
  Intent intent = blank_intent(index);
  // Picks the assignment by member type: flags become true, lists get the one name, and texts and
  // optional texts take it directly. The branches must be if constexpr, because a text cannot be
  // assigned to a bool and such code would not compile.
  const auto set = [&name](auto& m) {
    using M = std::remove_cvref_t<decltype(m)>;
    if constexpr (std::is_same_v<M, bool>)
      m = true;
    else if constexpr (std::is_same_v<M, std::vector<std::string>>)
      m = {name};
    else
      m = name;
  };
  // visit finds the kind held, members_of gives its members as a tuple, and the fold sets them one
  // by one. The tuple has to refer to the members themselves, otherwise the intent would stay
  // blank.
  std::visit([&](auto& x) { std::apply([&](auto&... m) { (set(m), ...); }, members_of(x)); }, intent.v);
  return intent;
}

TEST(BuilderCheck, BuiltKindsAreExactlyTheBuildersResult) {
  std::vector<Intent> intents;
  for (std::size_t k = 0; k < intent_kinds.size(); ++k) {
    for (auto how : {test::Fill::blank, test::Fill::awkward, test::Fill::empties})
      intents.push_back(test::sample(k, how));
    // A number column in the wrong case, a text column as written, a blank, and two words with a
    // meaning of their own: "auto" for smart charts and "none" for chart measures and splits.
    for (std::string name : {"price", "Region", " ", "auto", "none"}) intents.push_back(named(k, name));
  }
  // These need members that differ from one another, which named() cannot give because it puts the
  // same word everywhere. The highlight also carries a colour inside its value and has its flag
  // set.
  intents.push_back(I::Open{"groupby", test::awkward});
  intents.push_back(I::Chart{"region", "age", "sum", "sankey", "name"});
  intents.push_back(I::Highlight{"price", "contains", "5 in green", "good", true});

  std::size_t built = 0;
  for (const Intent& intent : intents) {
    SCOPED_TRACE(intent.compact());
    const Row& row = row_of(intent.tag());
    const Built got = check(intent, people());
    // A refused kind must be refused whatever its members hold, so valid column names get it no
    // further.
    if (row.way == Way::refused) {
      EXPECT_EQ(got, Built(refused(intent)));
      continue;
    }
    // Resolved kinds have no route to compare with; KindsResolvedHere covers them with written-out
    // results.
    if (row.way != Way::built) continue;
    const std::optional<Route> route = row.route(intent);
    if (!route) {
      EXPECT_EQ(got, Built(refused(intent)));
      continue;
    }
    // Equality covers both sides: the same intent on success, the same message on failure.
    EXPECT_EQ(got, build(route->key, route->values, people()));
    built += got.has_value();
  }
  // Not every case may fail: the generated intents must reach the builder's successes too.
  EXPECT_GT(built, 20u);
}

TEST(BuilderCheck, KindsResolvedHere) {
  const auto none = std::nullopt;
  // Column names are looked up in order and the first one missing is reported, so "Phone" is named
  // even where "Weight" is missing too.
  const std::string no_phone = no_such_column("Phone", people());
  struct Case {
    Intent in;
    Built want;
  };
  // Column names are mended, as "emial" to "Email", and repeats are kept after mending. A pivot's
  // aggregate passes through unchecked, which is why "banana" survives. In a smart chart "auto"
  // becomes an empty name, but only in lower case: "Auto" is looked up as a column and fails.
  const Case cases[] = {
      {I::Dedupe{{"emial", "Name"}}, I::Dedupe{{"Email", "Name"}}},
      {I::Dedupe{{"name", "NAME"}}, I::Dedupe{{"Name", "Name"}}},
      {I::Dedupe{}, I::Dedupe{}},
      {I::Dedupe{{"Name", "Phone", "Weight"}}, no(no_phone)},
      {I::Dedupe{{""}}, no(no_such_column("", people()))},
      {I::Pivot{"region", "name", "PRICE", "banana"}, I::Pivot{"Region", "Name", "Price", "banana"}},
      {I::Pivot{none, none, none, none}, I::Pivot{none, none, none, none}},
      {I::Pivot{none, "Phone", "Weight", "sum"}, no(no_phone)},
      {I::Pivot{"Region", none, "Phone", none}, no(no_phone)},
      {I::SmartChart{"auto", "auto", true}, I::SmartChart{"", "", true}},
      {I::SmartChart{"", "price", false}, I::SmartChart{"", "Price", false}},
      {I::SmartChart{"region", "", false}, I::SmartChart{"Region", "", false}},
      {I::SmartChart{"Auto", "", false}, no(no_such_column("Auto", people()))},
      {I::SmartChart{"Region", "Phone", false}, no(no_phone)},
      {I::Tidy{}, I::Tidy{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in.compact());
    EXPECT_EQ(check(c.in, people()), c.want);
  }
}

TEST(BuilderCheck, StepsRebuiltByTheBuilder) {
  const auto none = std::nullopt;
  struct Case {
    Intent in;
    Built want;
  };
  // The checked intent need not equal the one sent. A tone of "warn" comes back as "yellow", a
  // rule's text is replaced by "age can't be negative", and an empty replace column becomes no
  // column.
  const Case cases[] = {
      {I::GoTo{"12"}, I::GoTo{"12"}},
      {I::ToNumber{"price"}, I::ToNumber{"Price"}},
      {I::Open{"groupby", ""}, I::Open{"groupby", ""}},
      // Whatever aggregate a chart without a measure names, it counts rows.
      {I::Chart{"region", none, "max", "bar", none}, I::Chart{"Region", none, "count", "bar", none}},
      {I::Chart{"region", "", "avg", "bar", ""}, I::Chart{"Region", none, "count", "bar", none}},
      {I::Highlight{"price", "gt", "5", "warn", true}, I::Highlight{"Price", "gt", "5", "yellow", false}},
      {I::Rule{"age", "lt", "0", "anything"}, I::Rule{"age", "lt", "0", "age can't be negative"}},
      {I::Rogue{"price", false}, I::Rogue{"Price", false}},
      {I::Rogue{"price", true}, I::Rogue{"Price", true}},
      {I::Replace{"", "a", "b"}, I::Replace{none, "a", "b"}},
      {I::Replace{"region", "a", ""}, I::Replace{"Region", "a", ""}},
      {I::Sort{"AGE", false}, I::Sort{"age", false}},
      {I::Sort{"Phone", true}, no(no_such_column("Phone", people()))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in.compact());
    EXPECT_EQ(check(c.in, people()), c.want);
  }
}

TEST(BuilderCheck, RefusalsEndInTheIntentsCompactForm) {
  // Written out and not taken from refused(), so both the sentence and the JSON after it are fixed
  // by this test.
  const std::string lead = "I will not do that from a sentence: ";
  struct Case {
    Intent in;
    std::string json;
  };
  // Panel names match by exact case: "GroupBy" is refused here although "groupby" builds above. An
  // empty value of an open intent is still written, and quotes inside a text are escaped.
  const Case cases[] = {
      {I::Hide{"Email"}, R"({"action":"hide","col":"Email"})"},
      {I::Unmask{"Email"}, R"({"action":"unmask","col":"Email"})"},
      {I::Redact{}, R"({"action":"redact"})"},
      {I::RedactRule{"gdpr"}, R"({"action":"redact_rule","rule":"gdpr"})"},
      {I::RedactColumns{{"Email", "Name"}}, R"({"action":"redact_columns","cols":["Email","Name"]})"},
      {I::AskOrRefuse{"Which \"one\"?"}, R"({"action":"ask_or_refuse","said":"Which \"one\"?"})"},
      {I::Unsupported{}, R"({"action":"unsupported"})"},
      {I::Refuse{"off_topic"}, R"({"action":"refuse","reason":"off_topic"})"},
      {I::Open{"settings", "x"}, R"({"action":"open","what":"settings","value":"x"})"},
      {I::Open{"GroupBy", ""}, R"({"action":"open","what":"GroupBy","value":""})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(check(c.in, people()), Built(no(lead + c.json)));
  }
}

}  // namespace
}  // namespace zarnu::nl

/*
 * Calls the command handlers with good, missing, null, misspelt and ill-typed JSON arguments and
 * checks their answers, word for word where the wording is fixed. The handlers and their keys come
 * from commands.json, read before main; good and wrong supply the values for each argument type,
 * and HandlerTest::call runs a handler directly, past the router. Another test sends calls through
 * a Router and Pool to see that cancel gets through while the tabs mutex is held. The last test
 * holds the interface's table.json against the command table.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "commands/bodies.hpp"
#include "main/handlers.hpp"
#include "main/table.hpp"

namespace zarnu::main {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The argument types of the handlers, as the interface may send them.
enum class T {
  text,
  flag,
  u32,
  u64,
  size,
  i64,
  texts,
  u64s,
  sizes,
  block,
  // Each width is an array of exactly two elements, a text and a number.
  widths,
  op,
  recipe,
  settings,
  reshape,
  rules,
  chart,
  plan
};

// An optional key may be missing or null and the handler still runs; a required one fails in both
// cases, though null settings are left unchecked.
struct Key {
  std::string key;
  T type;
  bool optional = false;
};

// The order of keys matters: when two arguments are bad, the error must name the earlier one, and
// the interface's table must list its keys in this same order.
struct Handler {
  std::string name;
  std::vector<Key> keys;  // in decoding order
};

// The command table's rows whose handlers decode arguments: every built command run on a worker, but for the
// file dialogs and the update commands, which reach the desktop or the network.
std::vector<Handler> decoding_handlers() {
  // Runs before main, when no test can fail yet, so an unreadable file ends the program at once.
  std::ifstream in(std::filesystem::path(ZARNU_APP_TESTS) / "../src/main/commands.json");
  if (!in) std::abort();
  // Looked up with at, so a type name in commands.json that has no entry here throws and ends the
  // program before a test runs. Two names share a type with another: path is read as text and
  // first_rows as size.
  const std::map<std::string, T> types{
      {"text", T::text},      {"path", T::text},        {"bool", T::flag},         {"u32", T::u32},
      {"u64", T::u64},        {"size", T::size},        {"i64", T::i64},           {"list<text>", T::texts},
      {"list<u64>", T::u64s}, {"list<size>", T::sizes}, {"block", T::block},       {"list<width>", T::widths},
      {"op", T::op},          {"recipe", T::recipe},    {"settings", T::settings}, {"reshape", T::reshape},
      {"rules", T::rules},    {"chart", T::chart},      {"plan", T::plan},         {"first_rows", T::size}};
  const std::set<std::string> apart{"pick_open", "pick_save", "check_update", "install_update", "install_progress"};
  std::vector<Handler> out;
  for (const auto& row : json::parse(in)) {
    const std::string name = row.at("name");
    // A row with no built key counts as built; rows run at once and rows marked as not built are
    // left out.
    if (row.at("run") != "task" || !row.value("built", true) || apart.contains(name)) continue;
    Handler h{name, {}};
    for (const auto& a : row.at("args"))
      h.keys.push_back({a.at("key"), types.at(a.at("type")), a.value("optional", false)});
    out.push_back(std::move(h));
  }
  return out;
}

const std::vector<Handler> handlers = decoding_handlers();

bool built(std::string_view name) {
  for (const auto& c : command_table())
    if (c.name == name) return c.built;
  return false;
}

// One value that the reader must take for each type. Some whole numbers sit at the edge of their
// range: 4294967295 for u32, 18446744073709551615 for u64 and the lowest value for i64.
json good(T t) {
  switch (t) {
    case T::text:
      return "a";
    case T::flag:
      return true;
    case T::u32:
      return 4294967295u;
    case T::u64:
      return 18446744073709551615u;
    case T::size:
      return 3;
    case T::i64:
      // Written as a subtraction because 9223372036854775808 does not fit a signed 64-bit literal,
      // so it cannot simply be negated.
      return -9223372036854775807 - 1;
    case T::texts:
      return {"a", "b"};
    case T::u64s:
      return {1, 2};
    case T::sizes:
      return {0, 2};
    case T::block:
      // nlohmann turns a braced list made only of pairs that begin with a string into an object.
      // The one-text row prevents that here and gives [["a","b"],["c"]]; with two texts in both
      // rows json::array would be needed.
      return {{"a", "b"}, {"c"}};
    case T::widths:
      // Without json::array this single pair would become the object {"a":120} instead of
      // [["a",120]].
      return json::array({{"a", 120}});
    case T::op:
      return {{"type", "sort"}, {"col", "a"}, {"desc", false}};
    case T::recipe:
      return {{"ops", json::array()}};
    case T::settings:
      return json::object();
    case T::reshape:
      return {{"kind", "group"}, {"by", json::array()}, {"measures", json::array()}};
    case T::rules:
      return json::array({{{"col", "a"}, {"must", "not_blank"}}, {"a", "one_of", "x,y"}});
    case T::chart:
      return {{"col", "a"}, {"agg", "count"}, {"kind", "bar"}};
    case T::plan:
      return json::array({{{"action", "sort"}, {"col", "a"}, {"desc", false}}});
  }
  return nullptr;
}

// A value of the wrong shape for the type, and what the reader says of it.
struct Wrong {
  json value;
  std::string problem;
};

// Gives values that must be refused, with the text expected after the prefix. An empty problem
// means that only the prefix is compared, as for op, recipe, settings, chart and plan.
std::vector<Wrong> wrong(T t) {
  // 5.0 and 5e0 are whole in value but written as floating point, so both must be refused, and
  // both are reported as `5.0`. too_big is parsed from text and is the first number above the
  // range: 4294967296 for u32, 9223372036854775808 for i64.
  auto integer = [](const std::string& type, const std::string& too_big) {
    std::vector<Wrong> w{{5.0, "invalid type: floating point `5.0`, expected " + type},
                         {json::parse("5e0"), "invalid type: floating point `5.0`, expected " + type},
                         {"5", "invalid type: string \"5\", expected " + type}};
    // A negative number is wrong only for the unsigned types.
    if (type != "i64") w.push_back({-1, "invalid value: integer `-1`, expected " + type});
    // Empty for u64 and usize: nlohmann reads a whole number above 18446744073709551615 as
    // floating point, so it does not arrive as an integer.
    if (!too_big.empty())
      w.push_back({json::parse(too_big), "invalid value: integer `" + too_big + "`, expected " + type});
    return w;
  };
  switch (t) {
    case T::text:
      return {{5, "invalid type: integer `5`, expected a string"}, {nullptr, "invalid type: null, expected a string"}};
    case T::flag:
      return {{"true", "invalid type: string \"true\", expected a boolean"}};
    case T::u32:
      return integer("u32", "4294967296");
    case T::u64:
      return integer("u64", "");
    case T::size:
      return integer("usize", "");
    case T::i64:
      return integer("i64", "9223372036854775808");
    case T::texts:
      return {{"a", "invalid type: string \"a\", expected a sequence"},
              {{"a", 1}, "invalid type: integer `1`, expected a string"}};
    case T::u64s:
      return {{{1, -2}, "invalid value: integer `-2`, expected u64"}};
    case T::sizes:
      return {{{1.5}, "invalid type: floating point `1.5`, expected usize"}};
    case T::block:
      return {{{"a"}, "invalid type: string \"a\", expected a sequence"}};
    case T::widths:
      return {{json::array({json::array({"a"})}), "invalid length 1, expected a tuple of size 2"},
              {json::array({json::array({"a", 1, 2})}), "invalid length 3, expected 2 elements in sequence"}};
    case T::op:
      return {{{{"type", "nope"}}, ""}};
    case T::recipe:
      return {{5, ""}};
    case T::settings:
      return {{{{"date_format", 5}}, ""}};
    case T::reshape:
      return {{{{"kind", "pivot"}}, "unknown variant `pivot`, expected `group` or `unpivot`"}};
    case T::rules:
      return {{json::array({{{"col", "a"}}}), "missing field `must`"},
              {json::array({{{"col", "a"}, {"must", 1}}}), "invalid type: integer `1`, expected a string"},
              {json::array({"a"}), "invalid type: string \"a\", expected struct Rule"}};
    case T::chart:
      return {{5, ""}};
    case T::plan:
      return {{"a", ""}};
  }
  return {};
}

// HandlerTest::ran knows a decoding failure by the first two words of this text, so the two must
// change together.
std::string prefix(const Handler& h, const Key& k) {
  return "invalid args `" + std::string(k.key) + "` for command `" + h.name + "`: ";
}

// A working folder of the test's own: built bodies may write into it (a new file, the sample).
struct WorkFolder {
  std::filesystem::path path;
  WorkFolder() {
    // mkdtemp needs the pattern to end in six X and replaces them in place, so it is given the
    // string's own writable buffer; the changed string is then the folder's path.
    std::string pattern = (std::filesystem::temp_directory_path() / "zarnu-handlers-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    path = pattern;
    ::setenv("ZARNU_WORK_DIR", path.c_str(), 1);
  }
  // The error code keeps remove_all from throwing out of a destructor. ZARNU_WORK_DIR still names
  // the removed folder until the next fixture sets it again.
  ~WorkFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

// The order of the members matters: work sets ZARNU_WORK_DIR before state and config are built,
// and context is made from both. They are destroyed in reverse, so the folder goes last.
struct HandlerTest : ::testing::Test {
  WorkFolder work;
  commands::AppState state;
  Config config = build_config();
  Context context{state, config};

  // The answer of one handler to `args`: true with the reply text, or false with the failure text.
  std::pair<bool, std::string> call(const Handler& h, const json& args) {
    const Command* c = nullptr;
    for (const auto& row : command_table())
      if (row.name == h.name) c = &row;
    if (c == nullptr) return {false, "no such command"};
    auto out = c->run(Request{h.name, args, context});
    if (!out) return {false, out.error()};
    return {true, out->text()};
  }

  // Whether the body ran: it answers, or says its work is not there yet; a decoding failure is neither.
  static bool ran(const std::pair<bool, std::string>& answer) {
    return answer.first || !answer.second.starts_with("invalid args");
  }

  // A call that decodes; the tests take this and spoil one key at a time.
  json full(const Handler& h) {
    json args = json::object();
    for (const auto& k : h.keys) args[k.key] = good(k.type);
    return args;
  }
};

TEST_F(HandlerTest, EveryHandlerDecodesItsKeysInOrder) {
  // With an empty list the loop would pass without checking anything. Adding or removing a command
  // that decoding_handlers keeps changes this number.
  ASSERT_EQ(handlers.size(), 97u);
  for (const auto& h : handlers) {
    SCOPED_TRACE(h.name);
    // All calls share the state of this one fixture, so a handler sees what the earlier ones left
    // behind.
    auto answer = call(h, full(h));
    EXPECT_TRUE(ran(answer)) << answer.second;
    // A built body answers with its own sentence (on the empty tab here); the others say they are not there yet.
    if (!answer.first && !built(h.name)) {
      EXPECT_EQ(answer.second, commands::not_available(h.name));
    }

    // Extra keys are ignored.
    json extra = full(h);
    extra["unknownKey"] = 1;
    EXPECT_TRUE(ran(call(h, extra)));

    for (std::size_t i = 0; i < h.keys.size(); ++i) {
      const Key& k = h.keys[i];
      SCOPED_TRACE(k.key);
      json missing = full(h);
      missing.erase(k.key);
      json nulled = full(h);
      nulled[k.key] = nullptr;
      // The key spelled in another case is a different key.
      json other_case = full(h);
      other_case.erase(k.key);
      std::string upper = k.key;
      // Only the first letter changes: chunkSize becomes ChunkSize, which must count as missing.
      upper[0] = static_cast<char>(std::toupper(upper[0]));
      other_case[upper] = good(k.type);
      if (k.optional) {
        EXPECT_TRUE(ran(call(h, missing)));
        EXPECT_TRUE(ran(call(h, nulled)));
      } else {
        std::string missing_text = prefix(h, k) + "command " + h.name + " missing required key " + k.key;
        EXPECT_EQ(call(h, missing).second, missing_text);
        EXPECT_EQ(call(h, other_case).second, missing_text);
        if (k.type != T::settings) {
          EXPECT_TRUE(call(h, nulled).second.starts_with(prefix(h, k)));
        }
      }
      for (const auto& w : wrong(k.type)) {
        // For an optional key null means absent and was checked above; among the values of wrong
        // only text has a null.
        if (k.optional && w.value.is_null()) continue;
        json bad = full(h);
        bad[k.key] = w.value;
        auto answer = call(h, bad);
        EXPECT_FALSE(answer.first) << w.value.dump();
        if (w.problem.empty()) {
          EXPECT_TRUE(answer.second.starts_with(prefix(h, k))) << w.value.dump() << ": " << answer.second;
        } else {
          EXPECT_EQ(answer.second, prefix(h, k) + w.problem) << w.value.dump();
        }
        // The first failure wins: a later key that is also wrong is not read.
        if (i + 1 < h.keys.size()) {
          // Takes the bad call and spoils the last key too. The answer must stay word for word
          // that of the bad call, which shows that decoding stops at the first failure in the
          // order of keys. When k is itself the last key there is nothing later to spoil.
          json both = bad;
          both[h.keys.back().key] = json::object({{"not", "this"}});
          if (&h.keys.back() != &k) {
            EXPECT_EQ(call(h, both).second, answer.second);
          }
        }
      }
    }
  }
}

TEST_F(HandlerTest, TheTableMarksWhatIsBuilt) {
  std::set<std::string> built;
  for (const auto& c : command_table())
    if (c.built) built.insert(std::string(c.name));
  // Compares the whole set, so a command newly marked as built, or one that loses its mark, must
  // be entered or removed here. The order of the names has no effect.
  EXPECT_EQ(built, (std::set<std::string>{"app_version",
                                          "apply_bates",
                                          "apply_op",
                                          "apply_plan",
                                          "apply_recipe",
                                          "apply_recipe_tabs",
                                          "apply_wordlist_redact",
                                          "ask",
                                          "bad_values",
                                          "batch_run",
                                          "batch_schema",
                                          "batch_stack",
                                          "cancel",
                                          "check_update",
                                          "clear_ask",
                                          "close_tab",
                                          "column_quality",
                                          "column_totals",
                                          "column_values",
                                          "date_plan",
                                          "delete_node",
                                          "delete_rows_at",
                                          "export_audit",
                                          "export_compliance_certificate",
                                          "export_csv_chunked",
                                          "export_leaks",
                                          "export_pivot",
                                          "export_sample",
                                          "export_split_by",
                                          "export_sql",
                                          "export_privacy_report",
                                          "export_view",
                                          "fetch_rows",
                                          "fill_down",
                                          "find_cell",
                                          "first_launch",
                                          "get_compliance_certificate",
                                          "get_recipe",
                                          "hardware_info",
                                          "insert_row",
                                          "install_progress",
                                          "install_update",
                                          "join_apply",
                                          "join_check",
                                          "join_targets",
                                          "jump",
                                          "load_notes",
                                          "load_recipe",
                                          "load_session",
                                          "lookup_expr",
                                          "match_apply",
                                          "match_preview",
                                          "move_tab",
                                          "near_duplicates",
                                          "new_file",
                                          "number_plan",
                                          "open_file",
                                          "open_sample",
                                          "open_sheet",
                                          "paint_at",
                                          "paste_at",
                                          "peek_workspace",
                                          "pick_chart",
                                          "pick_open",
                                          "pick_save",
                                          "pivot",
                                          "pivot_suggest",
                                          "preview_change",
                                          "preview_dedupe",
                                          "preview_split",
                                          "recover_edited",
                                          "recover_lines",
                                          "rejects",
                                          "remove_filter",
                                          "remove_sort",
                                          "rename_node",
                                          "repair_plan",
                                          "reshape_apply",
                                          "reshape_preview",
                                          "rest",
                                          "restore_workspace",
                                          "run_sql",
                                          "save_chart",
                                          "save_in_place",
                                          "save_notes",
                                          "save_recipe",
                                          "save_session",
                                          "save_workspace",
                                          "scan_pii",
                                          "search_files",
                                          "settings_get",
                                          "settings_set",
                                          "signed_amount_expr",
                                          "similar_values",
                                          "sql_from_text",
                                          "status",
                                          "store_managed",
                                          "summarize",
                                          "switch_tab",
                                          "tab_recipe",
                                          "totals_row",
                                          "wake",
                                          "warm_assistant",
                                          "wipe_work_files",
                                          "work_files_info",
                                          "workbook_sheets"}));
  std::size_t at_once = 0;
  for (const auto& c : command_table()) {
    at_once += c.mode == Mode::at_once;
    // Commands not built yet say so, whatever they were sent.
    if (!c.built && c.mode == Mode::task) {
      auto out = c.run(Request{c.name, json::object(), context});
      ASSERT_FALSE(out);
      // With an empty object a command that has required keys fails while decoding, before it can
      // say that it is not available; that answer is let through.
      if (!out.error().starts_with("invalid args")) {
        EXPECT_EQ(out.error(), commands::not_available(c.name));
      }
    }
  }
  EXPECT_EQ(at_once, 4u);
}

// A body that waits for the tabs mutex, as most commands do.
Outcome hold(const Request& r) {
  // This is the mutex of the fixture's state, which the test below holds, so the call blocks its
  // worker until the test unlocks it.
  std::lock_guard lock(r.context.state.mutex);
  return nullptr;
}

TEST_F(HandlerTest, CancelNeverWaitsForAWorker) {
  const Command* cancel = nullptr;
  for (const auto& c : command_table())
    if (c.name == "cancel") cancel = &c;
  ASSERT_NE(cancel, nullptr);
  EXPECT_TRUE(cancel->urgent);
  // A small table for this test: cancel runs the function of the real row, and hold exists only
  // here.
  const std::array<Command, 2> table{Command{"cancel", Mode::task, cancel->run, false, true},
                                     Command{"hold", Mode::task, hold}};

  struct Waiting final : Reply {
    std::promise<std::string> answer;
    void deliver(bool, std::string text) override { answer.set_value(std::move(text)); }
  };
  Pool pool(8);
  Router router(table, context, pool);
  std::vector<std::shared_ptr<Waiting>> held;
  // Locked before the first hold is sent, so that none can finish early. Declared after pool, it
  // is also released before pool is destroyed when an ASSERT leaves the test, so the waiting calls
  // can end.
  std::unique_lock tabs(state.mutex);
  // Far more than the 8 given to the pool, so calls are still queued when cancel is sent.
  for (int i = 0; i < 300; ++i) {
    auto reply = std::make_shared<Waiting>();
    held.push_back(reply);
    Call c{"hold", "{}", reply};
    ASSERT_TRUE(router.handle(c));
  }
  auto reply = std::make_shared<Waiting>();
  auto answer = reply->answer.get_future();
  Call c{"cancel", R"({"what":"all"})", reply};
  ASSERT_TRUE(router.handle(c));
  // EXPECT and not ASSERT, so that a late cancel still leads on to the unlock and the wait for the
  // held calls.
  EXPECT_EQ(answer.wait_for(60s), std::future_status::ready) << "cancel queued behind busy workers";
  tabs.unlock();
  // The unlock must come first, or each of these waits would run its full 120 seconds. A future
  // taken after the delivery still gives the answer.
  for (auto& h : held) EXPECT_EQ(h->answer.get_future().wait_for(120s), std::future_status::ready);
}

// The interface's wrapper table (ui/src/commands/table.json, written from the command table) marks the commands
// whose bodies have not landed, so that their controls can say so before any picker opens. The marks must follow
// the router: a mark left on a built command hides a working feature, a missing one lets a control promise what
// cannot run.
TEST(InterfaceTable, MarksAndKeysFollowTheRouter) {
  std::ifstream in(std::filesystem::path(ZARNU_APP_TESTS) / "../../ui/src/commands/table.json");
  ASSERT_TRUE(in) << "the interface's command table is missing";
  const json ui = json::parse(in);
  std::set<std::string> names;
  for (const auto& row : ui) {
    const auto name = row.at("name").get<std::string>();
    names.insert(name);
    const Command* c = nullptr;
    for (const auto& r : command_table())
      if (r.name == name) c = &r;
    ASSERT_NE(c, nullptr) << name << " is in the interface's table but not the router's";
    // A row without notYet counts as built, so the mark has to appear on commands that are not
    // built and nowhere else.
    const bool marked = row.value("notYet", false);
    EXPECT_EQ(marked, !c->built) << name
                                 << (c->built ? " is built but marked notYet in ui/src/commands/table.json"
                                              : " is not built but not marked notYet in ui/src/commands/table.json");
    // The keys the interface sends are the ones the handler decodes, in the same order.
    for (const auto& h : handlers) {
      // Commands not in handlers, such as the file dialogs and the at_once ones, match nothing
      // here and their keys are not compared.
      if (h.name != name) continue;
      std::vector<std::string> want, sent;
      for (const auto& k : h.keys) want.emplace_back(k.key);
      for (const auto& k : row.at("keys")) sent.push_back(k.at("key").get<std::string>());
      EXPECT_EQ(sent, want) << name;
    }
  }
  EXPECT_EQ(names.size(), ui.size()) << "a command is listed twice";
  // Each name was found in the router above, so with no name repeated equal sizes mean that both
  // tables hold the same commands.
  EXPECT_EQ(names.size(), command_table().size()) << "a command of the router is missing from the interface's table";
}

}  // namespace
}  // namespace zarnu::main

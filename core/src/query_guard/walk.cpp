/*
 * Checks a DuckDB syntax tree in JSON form against closed lists and returns the first refusal.
 * walk builds a Scope from the rules; walk_node counts depth and spreads over arrays, and
 * walk_object judges one object before going into its values through walk_node again. Scopes pass
 * downwards only: a node that declares named queries or is a select makes its own copy, so its
 * siblings keep theirs. A read_parquet call takes an extra path through lookup_call, which checks
 * its arguments and its file.
 */
#include "query_guard/walk.hpp"

#include <sys/stat.h>

#include <string_view>

#include "engine/formula.hpp"
#include "engine/parquet.hpp"
#include "files/work_dir.hpp"
#include "query_guard/allowed.hpp"
#include "text/case.hpp"

namespace zarnu::query_guard {
namespace {

using nlohmann::json;

constexpr std::string_view NOT_SUPPORTED = "This expression is not supported in a spreadsheet.";
constexpr std::string_view ONLY_VIEW = "Queries can only use the current spreadsheet view.";
constexpr std::string_view NO_FILES = "Queries cannot open files or external data sources.";
constexpr std::string_view LOOKUP_ONLY = "A lookup can only use a snapshot made from an open spreadsheet.";
constexpr std::string_view LOOKUP_PREFIX = "zarnu-lookup-";

// The text under key, or nothing when it is missing or not a text.
const std::string* text_at(const json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

bool nonempty_text(const json& object, const char* key) {
  const std::string* text = text_at(object, key);
  return text && !text->empty();
}

// Copies with every "query_location" removed, so a shape can be compared whatever its offsets.
json without_locations(const json& node) {
  if (node.is_array()) {
    json out = json::array();
    for (const auto& item : node) out.push_back(without_locations(item));
    return out;
  }
  if (!node.is_object()) return node;
  json out = json::object();
  for (const auto& [key, value] : node.items())
    if (key != "query_location") out[key] = without_locations(value);
  return out;
}

// The footer-key option engine::parquet_ref writes for a sealed snapshot, as the engine parses it.
bool footer_option(const json& node) {
  static const json expected = [] {
    json option = json::parse(R"({
      "class": "COMPARISON", "type": "COMPARE_EQUAL", "alias": "",
      "left": {"class": "COLUMN_REF", "type": "COLUMN_REF", "alias": "", "column_names": ["encryption_config"]},
      "right": {"class": "FUNCTION", "type": "FUNCTION", "alias": "", "function_name": "struct_pack",
                "schema": "main", "catalog": "", "filter": null, "order_bys": {"type": "ORDER_MODIFIER", "orders": []},
                "distinct": false, "is_operator": false, "export_state": false,
                "children": [{"class": "CONSTANT", "type": "VALUE_CONSTANT", "alias": "footer_key",
                              "value": {"type": {"id": "VARCHAR", "type_info": null}, "is_null": false}}]}})");
    // The key name comes from the engine's own constant, so this shape follows when the name
    // changes.
    option["right"]["children"][0]["value"]["value"] = std::string(engine::PARQUET_KEY_NAME);
    return option;
  }();
  // The whole shape must be equal: one extra, missing or changed field, such as another key name
  // or a filter, refuses the option.
  return without_locations(node) == expected;
}

// What a node inherits from above. Copies share one Rules object by reference, while tables and
// bare_select belong to each copy; the Rules must therefore outlive the walk.
struct Scope {
  const Rules& rules;
  std::set<std::string> tables;
  bool bare_select = false;  // inside a SELECT without FROM
};

std::optional<std::string> walk_node(const json& node, const Scope& scope, unsigned depth);

bool named_lookup(const std::filesystem::path& file) {
  return file.filename().string().starts_with(LOOKUP_PREFIX);
}

// The glob-free alias of a snapshot in a folder whose path the engine would read as a pattern: a registered link,
// named like a snapshot, to a registered snapshot.
template <class Owned>
bool lookup_alias(const std::filesystem::path& file, const Rules& rules, const Owned& owned) {
  struct stat st {};
  // lstat looks at the link itself; stat would follow it, and S_ISLNK could then never hold.
  if (::lstat(file.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
  if (rules.registered) {
    if (!rules.registered(file)) return false;
  } else {
    // Without a callback, the registry of the link's own folder is asked for the bare file name; a
    // registry that cannot be read counts as a no.
    auto names = files::registry(file.parent_path());
    if (!names || !names->contains(file.filename().string())) return false;
  }
  std::error_code ec;
  const std::filesystem::path target = std::filesystem::read_symlink(file, ec);
  // Being a registered link is not enough: the target must itself carry the lookup prefix and pass
  // owned, and a relative target is refused.
  return !ec && target.is_absolute() && named_lookup(target) && owned(target);
}

// A read_parquet call: only a registered lookup snapshot, in a formula.
std::optional<std::string> lookup_call(const json& call, const Scope& scope) {
  auto children = call.find("children");
  if (children == call.end() || !children->is_array() || children->empty()) return "Invalid lookup.";
  const json& first = children->front();
  const json* path = nullptr;
  if (first.is_object()) {
    auto value = first.find("value");
    if (value != first.end() && value->is_object()) {
      auto inner = value->find("value");
      if (inner != value->end() && inner->is_string()) path = &*inner;
    }
  }
  if (!path) return "Invalid lookup.";
  const std::string* klass = text_at(first, "class");
  bool arguments_ok = children->size() == 1 || (children->size() == 2 && footer_option((*children)[1]));
  if (!scope.rules.lookup || !arguments_ok || !klass || *klass != "CONSTANT") return std::string(LOOKUP_ONLY);
  std::filesystem::path file(path->get<std::string>());
  const auto owned = [&](const std::filesystem::path& p) {
    return scope.rules.owned ? scope.rules.owned(p) : files::owned(p);
  };
  // The name must start with the lookup prefix in both cases; a file that is not owned under its
  // own name may still be an alias link to one that is.
  if (!named_lookup(file) || !(owned(file) || lookup_alias(file, scope.rules, owned))) return std::string(LOOKUP_ONLY);
  return std::nullopt;
}

// A text function asked, by a constant, for more characters than a cell may hold: the engine would build the
// value whole before anything could stop it.
bool asks_too_long(const std::string& name, const json& node) {
  if (name != "repeat" && name != "lpad" && name != "rpad") return false;
  auto children = node.find("children");
  if (children == node.end() || !children->is_array() || children->size() < 2) return false;
  const json& count = (*children)[1];
  const std::string* klass = count.is_object() ? text_at(count, "class") : nullptr;
  if (!klass || *klass != "CONSTANT") return false;
  auto value = count.find("value");
  if (value == count.end() || !value->is_object()) return false;
  auto number = value->find("value");
  if (number == value->end() || !number->is_number()) return false;
  return number->get<double>() > static_cast<double>(engine::MAX_CELL_BYTES);
}

std::optional<std::string> walk_object(const json& node, const Scope& outer, unsigned depth) {
  const Scope* scope = &outer;
  std::optional<Scope> own;

  // Named queries are visible to the node that declares them and everything below it.
  auto cte = node.find("cte_map");
  if (cte != node.end() && cte->is_object()) {
    auto map = cte->find("map");
    if (map != cte->end() && map->is_array() && !map->empty()) {
      // A copy, so the names hold for this node and what is under it but not for its siblings. All
      // are added before any body is walked, so the bodies may name one another whatever their
      // order.
      own.emplace(outer);
      for (const auto& entry : *map) {
        const std::string* name = entry.is_object() ? text_at(entry, "key") : nullptr;
        if (!name) return "Invalid named query.";
        std::string key = text::ascii_lower(*name);
        if (key == "data" || key == "view" || name->starts_with("__"))
          return "Choose another name for this named query.";
        // Stored in lower case to meet the lower-case test on BASE_TABLE: a query declared as
        // Totals is stored as totals and found again as TOTALS.
        own->tables.insert(key);
      }
      scope = &*own;
    }
  }

  const std::string* klass = text_at(node, "class");
  if (klass) {
    if (!allowed_class(*klass)) return std::string(NOT_SUPPORTED);
    if (scope->rules.lookup) {
      // A formula is wrapped in a SELECT without FROM, so a star directly in it is refused, while
      // a star in a subquery that has a FROM passes this test.
      if (*klass == "STAR" && scope->bare_select) return std::string(NOT_SUPPORTED);
      if (*klass == "COLUMN_REF") {
        auto names = node.find("column_names");
        if (names != node.end() && names->is_array() && !names->empty() && names->front().is_string()) {
          const auto& first = names->front().get_ref<const std::string&>();
          // Tested only in formulas: __RID passes as __rid does, while __total is refused.
          if (first.starts_with("__") && text::ascii_lower(first) != "__rid")
            return "Names that begin with two underscores are kept for Zarnu's own use.";
        }
      }
    }
  }

  const std::string* type = text_at(node, "type");
  // These kinds are told apart by their keys: an expression has class, a query node has type and
  // modifiers, a table reference has type and sample. An object that fits none, such as an
  // ORDER_MODIFIER, is judged only by the later checks and through its values.
  bool query_node = type && !klass && node.contains("modifiers");
  bool table_ref = type && !klass && !query_node && node.contains("sample");
  if (query_node && !allowed_query_node(*type)) return "Use a single SELECT query or a spreadsheet formula.";
  if (table_ref && *type != "TABLE_FUNCTION" && !allowed_table_ref(*type)) return std::string(ONLY_VIEW);

  if (table_ref && *type == "BASE_TABLE") {
    const std::string* name = text_at(node, "table_name");
    // A prefix is refused even when the bare name is admitted: main.view does not pass although
    // view may.
    if (!scope->tables.contains(text::ascii_lower(name ? *name : "")) || nonempty_text(node, "schema_name") ||
        nonempty_text(node, "catalog_name"))
      return std::string(ONLY_VIEW);
  }

  bool lookup_passed = false;
  if (const std::string* function = text_at(node, "function_name")) {
    const std::string* schema = text_at(node, "schema");
    if ((schema && !schema->empty() && *schema != "main") || nonempty_text(node, "catalog"))
      return "Use spreadsheet functions without a database or schema prefix.";
    std::string name = text::ascii_lower(*function);
    if (name == "read_parquet") {
      if (auto refused = lookup_call(node, *scope)) return refused;
      lookup_passed = true;
    } else if (!allowed_function(name)) {
      return "This function is not available in spreadsheet queries.";
    } else if (asks_too_long(name, node)) {
      return std::string(engine::CELL_TOO_LONG);
    }
  }

  if (table_ref && *type == "TABLE_FUNCTION") {
    const json* call = nullptr;
    if (auto found = node.find("function"); found != node.end() && found->is_object()) call = &*found;
    const std::string* function = call ? text_at(*call, "function_name") : nullptr;
    // Only the function's name is settled here. Its arguments are judged when the loop below walks
    // into the function object and lookup_call sees it.
    if (!scope->rules.lookup || !function || text::ascii_lower(*function) != "read_parquet")
      return std::string(NO_FILES);
  }

  if (auto id = text_at(node, "id"); id && *id == "USER")
    return "This data type is not available in spreadsheet queries.";
  if (auto extension = node.find("extension_info"); extension != node.end() && !extension->is_null())
    return "This data type is not available in spreadsheet queries.";

  // A select decides for what is under it whether stars would reach the formula's own row.
  if (query_node && node.contains("from_table")) {
    // Reuses the copy made for named queries if there is one, so both changes hold together. A
    // nested select sets bare_select afresh: in SELECT (SELECT * FROM view) the inner star sees
    // false.
    if (!own) own.emplace(*scope);
    const std::string* from = node.at("from_table").is_object() ? text_at(node.at("from_table"), "type") : nullptr;
    own->bare_select = from && *from == "EMPTY";
    scope = &*own;
  }

  for (const auto& [key, value] : node.items()) {
    if (lookup_passed && key == "children") {
      // The footer option was matched whole above; only the path is left to walk.
      if (depth + 1 > MAX_DEPTH) return "This expression is nested too deeply.";
      // The 2 counts the children array and its element, as the plain walk would: a call at depth
      // 10 has its array at 11 and its path at 12. front() is valid because lookup_call has
      // refused an empty array.
      if (auto refused = walk_node(value.front(), *scope, depth + 2)) return refused;
      continue;
    }
    if (auto refused = walk_node(value, *scope, depth + 1)) return refused;
  }
  return std::nullopt;
}

std::optional<std::string> walk_node(const json& node, const Scope& scope, unsigned depth) {
  // Tested before going deeper, so the recursion is bounded too: depth 128 passes, 129 is refused.
  if (depth > MAX_DEPTH) return "This expression is nested too deeply.";
  if (node.is_array()) {
    for (const auto& item : node)
      if (auto refused = walk_node(item, scope, depth + 1)) return refused;
    return std::nullopt;
  }
  if (node.is_object()) return walk_object(node, scope, depth);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> walk(const json& node, const std::set<std::string>& admitted, bool lookup, unsigned depth) {
  // The two empty functions choose the defaults. The temporary Rules lives until the call returns,
  // which the reference in Scope relies on.
  return walk(node, Rules{admitted, lookup, {}, {}}, depth);
}

std::optional<std::string> walk(const json& node, const Rules& rules, unsigned depth) {
  return walk_node(node, Scope{rules, rules.tables}, depth);
}

}  // namespace zarnu::query_guard

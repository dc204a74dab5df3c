#pragma once

#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "commands/build.hpp"
#include "commands/dialogs.hpp"
#include "commands/state.hpp"
#include "main/config.hpp"
#include "main/pool.hpp"
#include "main/reply.hpp"
#include "updates/restart.hpp"

namespace zarnu::main {

// One interface call as the shell delivers it: the command name, the arguments as the JSON text of one object,
// and the reply channel.
struct Call {
  std::string name;
  std::string payload;
  std::shared_ptr<Reply> reply;
};

// What a body may reach besides its arguments.
struct Context {
  commands::AppState& state;
  const Config& config;
  // The desktop's dialogs; none where nothing can show them.
  commands::Dialogs* dialogs = nullptr;
  // How an installed update is started; none: this process cannot restart itself.
  updates::Restart* restart = nullptr;
  // Test-only update routing, set by the command runner's options; the window leaves it empty.
  std::string update_trust_file{};
  std::vector<std::string> update_connect_to{};
};

// What the command bodies know of this build and run.
commands::Build build_of(const Context& context);

// The request a body sees: its command name and the arguments, already read from the payload (an empty object
// for commands answered at once, which take none).
struct Request {
  std::string_view name;
  const nlohmann::json& args;
  Context& context;
};

// A reply value: a JSON value, or the compact text a record writer has already made of one.
class Value {
 public:
  template <class T>
  requires(!std::is_same_v<std::remove_cvref_t<T>, Value> && std::is_constructible_v<nlohmann::ordered_json, T>)
      Value(T&& v)
      : value_(std::in_place_index<0>, std::forward<T>(v)) {}

  static Value written(std::string text) { return Value(std::in_place_index<1>, std::move(text)); }

  // The reply text; throws when the value cannot be written as JSON (text that is not UTF-8).
  std::string text() const;

 private:
  template <std::size_t I, class T>
  Value(std::in_place_index_t<I> i, T&& v) : value_(i, std::forward<T>(v)) {}
  std::variant<nlohmann::ordered_json, std::string> value_;
};

using Outcome = std::expected<Value, std::string>;

enum class Mode { at_once, task };

struct Command {
  std::string_view name;
  Mode mode;
  Outcome (*run)(const Request&);
  // False while the command's work has not been built: it answers that it is not available yet.
  bool built = true;
  // Never waits for a free worker (cancellation must reach work that holds every worker busy).
  bool urgent = false;
};

// Matches a call against a table sorted by name and answers it, at once or on a worker.
class Router {
 public:
  Router(std::span<const Command> table, Context context, Pool& pool);

  // True when the name is in the table: the call is then answered, or its task started. False leaves the call
  // untouched for the shell to refuse.
  bool handle(Call& call);

  const Command* find(std::string_view name) const;

 private:
  std::span<const Command> table_;
  Context context_;
  Pool& pool_;
};

// The deepest nesting of arrays and objects a payload may have; the JSON reader refuses deeper text too.
inline constexpr std::size_t max_nesting = 127;

// True when `text` opens more than `limit` arrays or objects at once (strings are skipped).
bool too_deep(std::string_view text, std::size_t limit = max_nesting);

// The refusal of a payload nested deeper than that.
std::string too_deep_text(std::string_view command);

// The shell's refusal of a name the router does not handle.
std::string not_found(std::string_view name);

// The reply text of a value: compact JSON, non-ASCII written as it is.
std::string reply_text(const nlohmann::ordered_json& value);

}  // namespace zarnu::main

#pragma once

#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "commands/state.hpp"
#include "main/config.hpp"
#include "main/pool.hpp"
#include "main/reply.hpp"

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
};

// The request a body sees: its command name and the arguments, already read from the payload (an empty object
// for commands answered at once, which take none).
struct Request {
  std::string_view name;
  const nlohmann::json& args;
  Context& context;
};

using Outcome = std::expected<nlohmann::ordered_json, std::string>;

enum class Mode { at_once, task };

struct Command {
  std::string_view name;
  Mode mode;
  Outcome (*run)(const Request&);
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

// The shell's refusal of a name the router does not handle.
std::string not_found(std::string_view name);

// The reply text of a value: compact JSON, non-ASCII written as it is.
std::string reply_text(const nlohmann::ordered_json& value);

}  // namespace zarnu::main

#include "main/router.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "engine/connection.hpp"

namespace zarnu::main {

commands::Build build_of(const Context& context) {
  const Config& config = context.config;
  commands::Build build;
  build.version = config.version;
  build.store_managed = !config.updater.pubkey.has_value();
  build.updates = commands::UpdateService{config.updater.main_host,  config.updater.download_host,
                                          config.updater.pubkey,     config.updater.development_pubkey,
                                          context.update_trust_file, context.update_connect_to};
  return build;
}

namespace {

constexpr const char* failed_body = "Something went wrong. Try again.";

using Clock = std::chrono::steady_clock;

// With ZARNU_CALL_LOG naming a file, each call run on a worker appends one JSON line there: its name, how long it
// waited for a worker, how long it ran and when it began (ms; the steady clock's), so that a benchmark can tell a
// command's own time in the window from the page's, and hold it against the same command in the runner.
void log_call(std::string_view name, Clock::time_point queued, Clock::time_point began) {
  static const char* const path = std::getenv("ZARNU_CALL_LOG");
  if (path == nullptr || *path == '\0') return;
  const Clock::time_point ended = Clock::now();
  using ms = std::chrono::duration<double, std::milli>;
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "{\"cmd\":%s,\"waited\":%.2f,\"ran\":%.2f,\"at\":%.2f}\n",
                 nlohmann::json(std::string(name)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str(),
                 ms(began - queued).count(), ms(ended - began).count(), ms(began.time_since_epoch()).count());
    std::fclose(f);
  }
}

// Commands whose refusal of a payload that is not JSON names the argument it could not read.
std::string_view bytes_key(std::string_view command) {
  if (command == "apply_plan") return "plan";
  if (command == "ask") return "priorChart";
  return {};
}

std::string not_json(std::string_view command, std::string_view error) {
  if (auto key = bytes_key(command); !key.empty())
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: command " +
           std::string(command) + " expected a value for key " + std::string(key) +
           " but the IPC call used a bytes payload";
  // The parser's own words (byte offsets, exception names) mean nothing to the user.
  (void)error;
  return "invalid args for command `" + std::string(command) + "`: the arguments are not readable JSON text.";
}

void answer(Reply& reply, const Outcome& outcome) {
  if (!outcome) {
    reply.fail(outcome.error());
    return;
  }
  try {
    reply.succeed(outcome->text());
  } catch (const std::exception& e) {
    reply.fail(e.what());
  }
}

Outcome run_body(const Command& command, std::string_view name, const nlohmann::json& args, Context& context) {
  try {
    return command.run(Request{name, args, context});
  } catch (...) {
    return std::unexpected(failed_body);
  }
}

// Whether any key or text value holds U+0000 (nesting is already bounded by the depth check).
bool holds_nul(const nlohmann::json& value) {
  if (value.is_string()) return value.get_ref<const std::string&>().find('\0') != std::string::npos;
  if (value.is_object()) {
    for (const auto& [key, item] : value.items())
      if (key.find('\0') != std::string::npos || holds_nul(item)) return true;
    return false;
  }
  if (value.is_array())
    for (const auto& item : value)
      if (holds_nul(item)) return true;
  return false;
}

}  // namespace

std::string Value::text() const {
  if (const auto* json = std::get_if<nlohmann::ordered_json>(&value_)) return reply_text(*json);
  return std::get<std::string>(value_);
}

std::string too_deep_text(std::string_view command) {
  return "invalid args for command `" + std::string(command) + "`: recursion limit exceeded";
}

bool too_deep(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > limit) return true;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return false;
}

std::string not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

std::string reply_text(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
}

Router::Router(std::span<const Command> table, Context context, Pool& pool)
    : table_(table), context_(context), pool_(pool) {}

const Command* Router::find(std::string_view name) const {
  auto it = std::lower_bound(table_.begin(), table_.end(), name,
                             [](const Command& c, std::string_view n) { return c.name < n; });
  if (it == table_.end() || it->name != name) return nullptr;
  return &*it;
}

bool Router::handle(Call& call) {
  const Command* command = find(call.name);
  if (command == nullptr) return false;
  // Held to the limit before anything reads it, whatever the command: a byte scan, cheap on any thread.
  if (too_deep(call.payload)) {
    call.reply->fail(too_deep_text(call.name));
    return true;
  }
  if (command->mode == Mode::at_once) {
    static const nlohmann::json no_args = nlohmann::json::object();
    answer(*call.reply, run_body(*command, call.name, no_args, context_));
    return true;
  }
  // Nothing is read on this thread: a large payload must not hold up the event loop.
  auto job = [command, context = context_, call = std::move(call), queued = Clock::now()]() mutable {
    struct Logged {
      std::string_view name;
      Clock::time_point queued, began = Clock::now();
      ~Logged() { log_call(name, queued, began); }
    } logged{call.name, queued};
    nlohmann::json args;
    try {
      args = nlohmann::json::parse(call.payload);
    } catch (const nlohmann::json::exception& e) {
      call.reply->fail(not_json(call.name, e.what()));
      return;
    }
    if (!args.is_object()) args = nlohmann::json::object();
    // No text of the user's reaches a statement, a step or a file holding a NUL, which would cut SQL short.
    if (holds_nul(args)) {
      call.reply->fail(engine::nul_refusal);
      return;
    }
    answer(*call.reply, run_body(*command, call.name, args, context));
    if (!call.reply->answered()) call.reply->fail(failed_body);
  };
  if (command->urgent)
    pool_.submit_urgent(std::move(job));
  else
    pool_.submit(std::move(job));
  return true;
}

}  // namespace zarnu::main

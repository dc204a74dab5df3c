#include "cli/runner.hpp"

#include "commands/threads.hpp"

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "commands/scan.hpp"
#include "main/prepare.hpp"

namespace zarnu::cli {

namespace {

class PromisedReply final : public main::Reply {
 public:
  std::future<std::pair<bool, std::string>> future() { return promise_.get_future(); }
  ~PromisedReply() override {
    // A call dropped unanswered still gets its one answer.
    if (!answered()) fail("Something went wrong. Try again.");
  }

 protected:
  void deliver(bool ok, std::string text) override { promise_.set_value({ok, std::move(text)}); }

 private:
  std::promise<std::pair<bool, std::string>> promise_;
};

std::string ok_line(const std::string& reply) {
  return "{\"ok\":" + reply + "}";
}

std::string err_line(const std::string& text) {
  return nlohmann::json{{"err", text}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

bool local_connect_to(std::string_view mapping) {
  auto first = mapping.find(':');
  if (first == 0 || first == std::string_view::npos) return false;
  std::string_view rest = mapping.substr(first);
  constexpr std::string_view middle = ":443:127.0.0.1:";
  if (!rest.starts_with(middle)) return false;
  std::string_view port = rest.substr(middle.size());
  if (port.empty() || port.size() > 5) return false;
  for (char c : port)
    if (c < '0' || c > '9') return false;
  return std::stoi(std::string(port)) > 0 && std::stoi(std::string(port)) < 65536;
}

bool busy(const nlohmann::json& status) {
  if (!status.is_object()) return false;
  auto text = [&](const char* key) {
    auto it = status.find(key);
    return it != status.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  if (text("ingest") == "running" || text("view_state") == "building") return true;
  // Scans, counts and builds register as cancellable work while they run.
  auto running = status.find("cancellable");
  return running != status.end() && running->is_array() && !running->empty();
}

Runner::Answer Runner::call(std::string name, std::string payload) {
  auto reply = std::make_shared<PromisedReply>();
  auto future = reply->future();
  main::Call c{std::move(name), std::move(payload), reply};
  std::string sent = c.name;
  if (!router_.handle(c)) return {false, main::not_found(sent)};
  reply.reset();
  c.reply.reset();
  auto [ok, text] = future.get();
  return {ok, std::move(text)};
}

std::string Runner::wait(double seconds) {
  using clock = std::chrono::steady_clock;
  auto until = clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(seconds));
  for (;;) {
    // The start-up sweep counts as work in progress: a script may look at what it removed.
    if (main::sweeping() && clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      continue;
    }
    // A load, a column scan, a build or a count works on without showing in status between its steps. The
    // counters are read before status too: work that ends while status is being read leaves that reply stale.
    const bool idle_before = commands::background_work() == 0 && !commands::background_busy();
    Answer status = call("status", "{}");
    if (!status.ok) return err_line(status.text);
    auto value = nlohmann::json::parse(status.text, nullptr, false);
    bool quiet = idle_before && !busy(value) && commands::background_work() == 0 && !commands::background_busy();
    if (quiet || clock::now() >= until) return ok_line(status.text);
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

std::string Runner::answer(std::string_view line) {
  // Reading deep text is safe, but writing or copying it back is not; no line, whatever it names, gets past
  // here nested deeper than a payload may be (the line's own object is one level).
  const bool deep = main::too_deep(line, main::max_nesting + 1);
  auto value = nlohmann::json::parse(line, nullptr, false);
  if (deep) {
    auto cmd = value.is_object() ? value.find("cmd") : value.end();
    if (value.is_object() && cmd != value.end() && cmd->is_string())
      return err_line(main::too_deep_text(cmd->get<std::string>()));
    return err_line(bad_line);
  }
  if (value.is_discarded() || !value.is_object()) return err_line(bad_line);
  if (value.size() == 1 && value.contains("wait") && value["wait"].is_number() && value["wait"].get<double>() >= 0)
    return wait(value["wait"].get<double>());
  auto cmd = value.find("cmd");
  if (cmd == value.end() || !cmd->is_string()) return err_line(bad_line);
  auto args = value.find("args");
  if (value.size() != (args == value.end() ? 1u : 2u)) return err_line(bad_line);
  std::string payload = args == value.end() ? "{}" : args->dump();
  Answer a = call(cmd->get<std::string>(), std::move(payload));
  return a.ok ? ok_line(a.text) : err_line(a.text);
}

}  // namespace zarnu::cli

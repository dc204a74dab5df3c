#pragma once

// The command runner's script: one JSON line in, one JSON line out.
//   {"cmd": NAME, "args": {...}}  the call as the window's bridge makes it; "args" may be left out
//   {"wait": SECONDS}             polls `status` until the current tab has no background work and the start-up
//                                 sweep has ended, or time is up
// Answers: {"ok": REPLY} with the reply as the window receives it, or {"err": "TEXT"}.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "main/router.hpp"

namespace zarnu::cli {

inline constexpr const char* bad_line = "Each line must be {\"cmd\": NAME, \"args\": {...}} or {\"wait\": SECONDS}.";

// Whether a status reply shows the current tab still loading, scanning, counting or building its view.
bool busy(const nlohmann::json& status);

// Whether `mapping` is HOST:443:127.0.0.1:PORT with a port number.
bool local_connect_to(std::string_view mapping);

class Runner {
 public:
  explicit Runner(main::Router& router) : router_(router) {}

  // The answer line (without its line break) to one script line.
  std::string answer(std::string_view line);

 private:
  struct Answer {
    bool ok;
    std::string text;
  };
  Answer call(std::string name, std::string payload);
  std::string wait(double seconds);

  main::Router& router_;
};

}  // namespace zarnu::cli

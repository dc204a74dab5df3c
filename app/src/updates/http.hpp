#pragma once

// The update service's HTTP client: HTTPS only, no proxy (the environment's settings are ignored),
// 1800 seconds per request including its body, and redirects followed here, one at a time, through
// allowed_redirect. Bodies of redirects and of answers outside 200-299 never reach the caller.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updates/address.hpp"

namespace zarnu::updates {

// Test-only routing: trust anchors instead of the system's, and "host:443:127.0.0.1:port" mappings.
struct Route {
  std::string trust_file;
  std::vector<std::string> connect_to;
};

struct HttpError {
  enum Kind { transport, refused, stopped } kind = transport;
  std::string text;
};

// Receives each block of a successful answer's body with the length the answer announced, if any;
// false stops the transfer.
using BlockSink = std::function<bool(std::string_view block, std::optional<std::uint64_t> length)>;

class Http {
 public:
  Http(Hosts hosts, Route route) : hosts_(std::move(hosts)), route_(std::move(route)) {}

  // Fetches the URL, following allowed redirects; the final answer's status.
  std::expected<long, HttpError> get(const std::string& url, const BlockSink& sink) const;

  const Hosts& hosts() const { return hosts_; }

 private:
  Hosts hosts_;
  Route route_;
};

inline constexpr const char* redirect_refused = "Update redirect is outside the approved download hosts";

}  // namespace zarnu::updates

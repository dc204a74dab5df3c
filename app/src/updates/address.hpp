#pragma once

// Which addresses the update client may contact: HTTPS on port 443 to the service's two hosts, named
// by name, and redirects between them by the rules below. Every address is read by the same URL
// parser that then fetches it, so what is checked is what is fetched.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarnu::updates {

struct Hosts {
  std::string main;      // serves the manifest under "/updates/" and is named in the messages
  std::string download;  // serves packages
};

// At most this many redirects are followed in one request.
inline constexpr std::size_t max_redirects = 4;

// The parts of an absolute URL the policy looks at; nothing when it does not parse.
struct UrlParts {
  std::string scheme;
  std::string host;
  std::string path;
  bool has_user = false;
  long port = 0;  // the explicit port, else the scheme's
};
std::optional<UrlParts> url_parts(std::string_view url);

// True only for https, no user name or password, port 443 and exactly one of the two hosts (an IP
// literal never matches).
bool allowed(std::string_view url, const Hosts& hosts);

// Whether a redirect to `target` may be followed, `visited` being the request's first URL and the
// redirect targets already followed: never a fifth, always an allowed target, and a manifest request
// (first URL on the main host under "/updates/") only to the main host.
bool allowed_redirect(const std::vector<std::string>& visited, std::string_view target, const Hosts& hosts);

}  // namespace zarnu::updates

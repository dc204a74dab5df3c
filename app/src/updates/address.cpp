/*
 * Splits a URL with libcurl's parser and tests the parts against the two configured hosts. The
 * redirect test builds on the single-address test and adds rules that depend on the addresses
 * already visited. Nothing here touches the network or keeps state.
 */
#include "updates/address.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <memory>

namespace zarnu::updates {

namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Copies the part into a string because libcurl allocates it and it must go back through
// curl_free. A part the URL lacks gives nothing.
std::optional<std::string> part(CURLU* u, CURLUPart which, unsigned flags = 0) {
  char* out = nullptr;
  if (curl_url_get(u, which, &out, flags) != CURLUE_OK) return std::nullopt;
  std::string text(out);
  curl_free(out);
  return text;
}

bool ip_literal(const std::string& host) {
  // libcurl returns an IPv6 host with its brackets, which inet_pton would not accept.
  if (host.starts_with('[')) return true;
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

}  // namespace

std::optional<UrlParts> url_parts(std::string_view url) {
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) return std::nullopt;
  // Only absolute URLs; no guessing of a scheme, no white space or control characters.
  if (curl_url_set(u.get(), CURLUPART_URL, std::string(url).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  UrlParts p;
  auto scheme = part(u.get(), CURLUPART_SCHEME);
  auto host = part(u.get(), CURLUPART_HOST);
  auto port = part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  p.scheme = *scheme;
  p.host = *host;
  p.path = part(u.get(), CURLUPART_PATH).value_or("/");
  p.has_user = part(u.get(), CURLUPART_USER).has_value() || part(u.get(), CURLUPART_PASSWORD).has_value();
  try {
    p.port = std::stol(*port);
  } catch (...) {
    return std::nullopt;
  }
  return p;
}

bool allowed(std::string_view url, const Hosts& hosts) {
  auto p = url_parts(url);
  if (!p || p->scheme != "https" || p->has_user || p->port != 443 || ip_literal(p->host)) return false;
  // An unset host is skipped, so an empty setting can never match.
  return (!hosts.main.empty() && p->host == hosts.main) || (!hosts.download.empty() && p->host == hosts.download);
}

bool allowed_redirect(const std::vector<std::string>& visited, std::string_view target, const Hosts& hosts) {
  // The list includes the first URL: with four entries three redirects were followed and a fourth
  // may pass, with five the next is refused.
  if (visited.empty() || visited.size() > max_redirects) return false;
  if (!allowed(target, hosts)) return false;
  auto first = url_parts(visited.front());
  if (first && first->host == hosts.main && first->path.starts_with("/updates/"))
    return url_parts(target)->host == hosts.main;
  return true;
}

}  // namespace zarnu::updates

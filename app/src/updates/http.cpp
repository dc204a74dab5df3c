/*
 * Fetches an HTTPS address with libcurl and hands the body to the caller's sink block by block.
 * Redirects are followed by hand: each hop is a new transfer, and its target must pass
 * allowed_redirect before it is requested. The list of visited addresses drives the loop and
 * bounds it. A final status such as 404 is returned as a value; errors are kept for refused
 * addresses, failed transfers and a sink that stopped.
 */
#include "updates/http.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace zarnu::updates {

namespace {

// Thirty minutes for each transfer; every redirect hop starts a new count.
constexpr long request_seconds = 1800;

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

void global_init() {
  static std::once_flag once;
  // Callers on several threads may arrive together; call_once lets one initialise libcurl while
  // the others wait.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Carries the sink into the C callback and brings back whether the sink ended the transfer. It
// points at the caller's sink, so it is valid only during get.
struct Transfer {
  CURL* curl;
  const BlockSink* sink;
  bool stopped = false;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t bytes = size * count;
  long status = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  // Only a successful answer's body is the caller's; others are read and dropped.
  if (status < 200 || status > 299) return bytes;
  // libcurl reports -1 when the server announced no length, which the sink sees as an empty
  // optional.
  curl_off_t length = -1;
  curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  std::optional<std::uint64_t> announced;
  if (length >= 0) announced = static_cast<std::uint64_t>(length);
  if (!(*t->sink)(std::string_view(data, bytes), announced)) {
    t->stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return bytes;
}

}  // namespace

std::expected<long, HttpError> Http::get(const std::string& first, const BlockSink& sink) const {
  global_init();
  std::vector<std::string> visited{first};
  if (!allowed(first, hosts_)) return std::unexpected(HttpError{HttpError::refused, redirect_refused});
  std::unique_ptr<curl_slist, ListDeleter> connect_to;
  // Append returns the head of the list, so ownership is released to the call and taken back each
  // time.
  for (const auto& c : route_.connect_to) connect_to.reset(curl_slist_append(connect_to.release(), c.c_str()));

  for (;;) {
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl) return std::unexpected(HttpError{HttpError::transport, "cannot start a transfer"});
    CURL* c = curl.get();
    Transfer transfer{c, &sink};
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_URL, visited.back().c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // libcurl must not follow redirects itself, or the next address would be contacted before the
    // host rules saw it.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // An empty proxy turns every proxy off, those named in the environment too.
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_TIMEOUT, request_seconds);
    // Keeps libcurl from using signals for timeouts, which is unsuitable in a program with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Zarnu updater");
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    if (!route_.trust_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, route_.trust_file.c_str());
    // Changes only where the connection goes; the certificate is still checked against the host in
    // the URL.
    if (connect_to) curl_easy_setopt(c, CURLOPT_CONNECT_TO, connect_to.get());

    CURLcode rc = curl_easy_perform(c);
    // Tested before rc, which also reports a failure when the sink stops.
    if (transfer.stopped) return std::unexpected(HttpError{HttpError::stopped, "stopped by the receiver"});
    if (rc != CURLE_OK)
      return std::unexpected(HttpError{HttpError::transport, error[0] ? error : curl_easy_strerror(rc)});
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // 304 lies in the redirect range but names no new address, so it is returned like any final
    // status.
    if (status < 300 || status > 399 || status == 304) return status;
    char* location = nullptr;
    curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
    if (location == nullptr) return status;
    // Copied because the string belongs to the handle, which is freed at the end of this pass.
    std::string target(location);
    if (!allowed_redirect(visited, target, hosts_))
      return std::unexpected(HttpError{HttpError::refused, redirect_refused});
    visited.push_back(std::move(target));
  }
}

}  // namespace zarnu::updates

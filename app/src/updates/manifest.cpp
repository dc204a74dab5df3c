/*
 * Reads a release description into a Release for one platform, and names the platform this machine
 * runs on. Each text field goes through one helper that keeps an absent or null field apart from
 * one of the wrong type, and the first problem found ends the read with a short reason.
 */
#include "updates/manifest.hpp"
#include "text/propagate.hpp"

#include <sys/utsname.h>

#include <nlohmann/json.hpp>

namespace zarnu::updates {

std::string platform_key() {
  struct utsname u {};
  uname(&u);
  return std::string("linux-") + u.machine;
}

std::expected<Release, std::string> read_manifest(std::string_view body, std::string_view platform) {
  auto doc = nlohmann::json::parse(body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::unexpected("not a JSON object");
  auto text_of = [](const nlohmann::json& o,
                    const char* key) -> std::expected<std::optional<std::string>, std::string> {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) return std::unexpected(std::string(key) + " is not a text");
    return it->get<std::string>();
  };
  Release r;
  auto version = text_of(doc, "version");
  // The fallback is for an absent "version" only: one of the wrong type holds an error here, which
  // is passed on below rather than hidden by "name".
  if (version && !*version) version = text_of(doc, "name");
  ZARNU_PROPAGATE(version);
  if (!*version) return std::unexpected("no version");
  auto parsed = parse_version(**version);
  if (!parsed) return std::unexpected("the version is not a semantic version");
  r.version = **version;
  r.parsed = *parsed;
  auto notes = text_of(doc, "notes");
  ZARNU_PROPAGATE(notes);
  r.notes = notes->value_or("");
  // The date is checked for its type and then dropped; a number here refuses the whole manifest.
  ZARNU_PROPAGATE(text_of(doc, "pub_date"));

  const nlohmann::json* entry = &doc;
  if (auto platforms = doc.find("platforms"); platforms != doc.end()) {
    if (!platforms->is_object()) return std::unexpected("platforms is not an object");
    auto it = platforms->find(std::string(platform));
    // A missing platform is no error: the caller still learns the version and notes, with url and
    // signature left empty.
    if (it == platforms->end()) return r;
    if (!it->is_object()) return std::unexpected("a platform entry is not an object");
    entry = &*it;
  }
  auto url = text_of(*entry, "url");
  auto signature = text_of(*entry, "signature");
  ZARNU_PROPAGATE(url);
  ZARNU_PROPAGATE(signature);
  r.url = *url;
  r.signature = *signature;
  return r;
}

}  // namespace zarnu::updates

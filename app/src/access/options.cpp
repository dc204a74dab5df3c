/*
 * Decodes the file pickers' argument and its filters from JSON. Each decode fills a fresh local
 * value and moves it into `out` only once the whole record was read, so a failure leaves the
 * caller's value unchanged.
 */
#include "access/options.hpp"

namespace zarnu::access {

json::Status decode(const json::Node& n, Filter& out) {
  Filter f;
  const json::Field fields[] = {json::required("name", f.name), json::required("extensions", f.extensions)};
  if (auto ok = json::read_record(n, "struct Filter", fields); !ok) return ok;
  out = std::move(f);
  return {};
}

json::Status decode(const json::Node& n, Options& out) {
  Options o;
  // This order matters to callers that send the values as an array.
  const json::Field fields[] = {
      json::defaulted("title", o.title),         json::defaulted("defaultPath", o.default_path),
      json::defaulted("filters", o.filters),     json::defaulted("multiple", o.multiple),
      json::defaulted("directory", o.directory), json::defaulted("access", o.access),
  };
  if (auto ok = json::read_record(n, "struct DialogOptions", fields); !ok) return ok;
  out = std::move(o);
  return {};
}

}  // namespace zarnu::access

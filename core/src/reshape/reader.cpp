/*
 * Turns a JSON node into a Reshape: the tag is matched first, its index picks the struct to fill,
 * and the filled struct is then moved into the variant.
 */
#include <array>

#include "reshape/reshape.hpp"
#include "text/propagate.hpp"

namespace zarnu::reshape {

namespace {

// The order is relied on below: index 0 is read as a group and any other as an unpivot, so a new
// kind needs its own branch.
constexpr std::array<std::string_view, 2> KINDS = {"group", "unpivot"};

}  // namespace

json::Result<Reshape> read_reshape(const json::Node& node) {
  const json::Variants variants{"kind", KINDS, "internally tagged enum Reshape"};
  auto tagged = json::read_tag(node, variants);
  ZARNU_PROPAGATE(tagged);
  Reshape out;
  if (tagged->index == 0) {
    Reshape::Group g;
    // The fields are bound to the local g, so it may be moved only after read_variant has filled
    // it.
    const json::Field fields[] = {json::required("by", g.by), json::required("measures", g.measures)};
    ZARNU_PROPAGATE(json::read_variant(*tagged, fields, "struct variant Reshape::Group"));
    out.kind = std::move(g);
  } else {
    Reshape::Unpivot u;
    const json::Field fields[] = {json::required("ids", u.ids), json::required("values", u.values),
                                  json::required("name", u.name), json::required("value", u.value),
                                  json::required("skip_blank", u.skip_blank)};
    ZARNU_PROPAGATE(json::read_variant(*tagged, fields, "struct variant Reshape::Unpivot"));
    out.kind = std::move(u);
  }
  return out;
}

json::Status decode(const json::Node& node, Reshape& out) {
  auto read = read_reshape(node);
  ZARNU_PROPAGATE(read);
  // Assigned only after a full read, so a failure leaves the caller's value as it was.
  out = std::move(*read);
  return {};
}

}  // namespace zarnu::reshape

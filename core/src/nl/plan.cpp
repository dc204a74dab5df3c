#include "nl/plan.hpp"

namespace zarnu::nl {

json::Result<std::vector<Intent>> read_plan(const json::Node& node) {
  std::vector<Intent> plan;
  if (auto ok = json::decode(node, plan); !ok) return std::unexpected(ok.error());
  return plan;
}

void write_intent_member(json::Writer& w, const Intent& intent) {
  w.key("intent");
  intent.serialize(w);
}

}  // namespace zarnu::nl

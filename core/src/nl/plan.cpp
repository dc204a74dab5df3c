/*
 * Decodes a whole list of intents from JSON, returning any decode error, and writes single intents
 * back out.
 */
#include "nl/plan.hpp"
#include "text/propagate.hpp"

namespace zarnu::nl {

json::Result<std::vector<Intent>> read_plan(const json::Node& node) {
  std::vector<Intent> plan;
  ZARNU_PROPAGATE(json::decode(node, plan));
  return plan;
}

void write_intent_member(json::Writer& w, const Intent& intent) {
  w.key("intent");
  intent.serialize(w);
}

}  // namespace zarnu::nl

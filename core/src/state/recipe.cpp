/*
 * Turns recipes into JSON and back. Text, parsed values, command arguments and nested nodes all
 * pass through one reader, so they accept the same shape. The compact and pretty forms share one
 * serializer and differ only in layout.
 */
#include "state/recipe.hpp"
#include "text/propagate.hpp"

namespace zarnu::state {

namespace {

json::Result<Recipe> read_recipe(const json::Node& node) {
  Recipe r;
  const json::Field fields[] = {json::defaulted("version", r.version), json::defaulted("name", r.name),
                                json::defaulted("inputs", r.inputs), json::required("ops", r.ops)};
  ZARNU_PROPAGATE(json::read_record(node, "struct Recipe", fields));
  return r;
}

}  // namespace

void Recipe::serialize(json::Writer& w) const {
  w.begin_object();
  w.member("version", version);
  w.member("name", name);
  if (!inputs.empty()) w.member("inputs", inputs);
  w.member("ops", ops);
  w.end_object();
}

std::string Recipe::compact() const {
  json::Writer w;
  serialize(w);
  return w.take();
}

std::string Recipe::pretty() const {
  json::Writer w(json::Layout::pretty);
  serialize(w);
  return w.take();
}

json::Status decode(const json::Node& node, Recipe& out) {
  auto r = read_recipe(node);
  ZARNU_PROPAGATE(r);
  // Assigned only once the whole record has been read, so a failed decode leaves the caller's
  // recipe as it was.
  out = std::move(*r);
  return {};
}

std::expected<Recipe, std::string> Recipe::from_text(std::string_view text) {
  return json::read_text(text, read_recipe);
}

std::expected<Recipe, std::string> Recipe::from_value(const nlohmann::json& value) {
  return json::read_argument(value, read_recipe);
}

// The command's name is passed along for the error texts; the member's content is read as
// everywhere else.
std::expected<Recipe, std::string> Recipe::from_command(const nlohmann::json& args, std::string_view command) {
  return json::read_command_member(args, "recipe", command, read_recipe);
}

}  // namespace zarnu::state

#include "state/recipe_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "files/fd.hpp"
#include "files/os_error.hpp"
#include "files/output.hpp"
#include "files/read_bounded.hpp"
#include "json/decode.hpp"

namespace zarnu::state {

namespace {

std::expected<void, std::string> write_all(const std::filesystem::path& path, std::string_view bytes) {
  files::Fd fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(files::os_error());
  while (!bytes.empty()) {
    ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(files::os_error());
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (fd.close() != 0) return std::unexpected(files::os_error());
  return {};
}

}  // namespace

std::expected<void, std::string> save_recipe(const std::filesystem::path& destination, const Recipe& recipe) {
  if (recipe.ops.empty()) return std::unexpected("Choose at least one step to save.");
  auto fail = [](const std::string& why) { return std::unexpected("cannot write recipe: " + why); };
  auto out = files::Output::staged(destination, true);
  if (!out) return fail(out.error());
  std::string text = recipe.pretty();
  if (auto written = write_all(out->write_path(), text); !written) return fail(written.error());
  if (auto done = std::move(*out).commit(); !done) return fail(done.error());
  return {};
}

std::expected<Recipe, std::string> open_recipe(const std::filesystem::path& path) {
  auto text = files::read_bounded(path, recipe_file_cap);
  if (!text) return std::unexpected("cannot read recipe: " + text.error());
  if (auto recipe = Recipe::from_text(*text)) return recipe;
  auto bare = json::read_text(*text, [](const json::Node& node) -> json::Result<std::vector<Op>> {
    std::vector<Op> ops;
    if (auto ok = json::decode(node, ops); !ok) return std::unexpected(ok.error());
    return ops;
  });
  if (!bare) return std::unexpected("This file is not a Zarnu recipe.");
  Recipe recipe;
  recipe.ops = std::move(*bare);
  return recipe;
}

}  // namespace zarnu::state

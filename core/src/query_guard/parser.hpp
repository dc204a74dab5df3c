#pragma once

// The guard's parser: a text becomes the engine's JSON syntax tree on one private in-memory
// connection that can read no file and change no setting. Nothing is ever bound or run against
// data; refusals come back as the sentence to show.

#include <cstddef>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/connection.hpp"

namespace zarnu::query_guard {

// Longer texts are refused without taking the parser's lock.
inline constexpr std::size_t MAX_TEXT_BYTES = 131072;

// One parser slot: the connection is opened by the first parse and kept; a failed opening or
// set-up leaves the slot empty, so the next parse tries again.
struct Parser {
  using Opener = std::function<std::expected<engine::Connection, std::string>()>;
  explicit Parser(Opener opener) : open(std::move(opener)) {}

  Opener open;
  std::mutex mutex;
  std::optional<engine::Connection> connection;
};

// The process-wide slot, opened on an engine of its own with one thread.
extern Parser& PARSER;

// The engine's tree of the text as it comes, errors included, or the refusal sentence.
std::expected<nlohmann::json, std::string> raw_tree(std::string_view text);
std::expected<nlohmann::json, std::string> raw_tree(Parser& parser, std::string_view text);

// The syntax tree of one statement, or the refusal sentence.
std::expected<nlohmann::json, std::string> parse(std::string_view text);
std::expected<nlohmann::json, std::string> parse(Parser& parser, std::string_view text);

// The engine's serialised answer read as a tree and held to one statement without error.
std::expected<nlohmann::json, std::string> read_tree(std::string_view serialised);
// The same checks on a tree already read.
std::optional<std::string> check_tree(const nlohmann::json& tree);

}  // namespace zarnu::query_guard

#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "json/json.hpp"
#include "main/router.hpp"

namespace zarnu::main {

// A whole number that may be negative (row positions): "i64".
json::Status decode(const json::Node& n, std::int64_t& out);

// "invalid args `<key>` for command `<name>`: " followed by `problem`.
std::string invalid_args(std::string_view key, std::string_view command, std::string_view problem);

namespace detail {

template <class T>
std::expected<T, std::string> read(const Request& r, std::string_view key, const nlohmann::json& value) {
  T out{};
  using json::decode;
  using main::decode;
  if (auto ok = decode(json::Node(value), out); !ok)
    return std::unexpected(invalid_args(key, r.name, ok.error().message()));
  return out;
}

inline const nlohmann::json* member(const Request& r, std::string_view key) {
  auto it = r.args.find(key);
  return it == r.args.end() ? nullptr : &*it;
}

}  // namespace detail

// The argument under `key` (lower camel case), which the call must carry.
template <class T>
std::expected<T, std::string> arg(const Request& r, std::string_view key) {
  const nlohmann::json* value = detail::member(r, key);
  if (value == nullptr) return std::unexpected(invalid_args(key, r.name, json::missing_key_text(key, r.name)));
  return detail::read<T>(r, key, *value);
}

// An argument that may be left out or given as null; both mean absent.
template <class T>
std::expected<std::optional<T>, std::string> optional_arg(const Request& r, std::string_view key) {
  const nlohmann::json* value = detail::member(r, key);
  if (value == nullptr || value->is_null()) return std::optional<T>{};
  auto v = detail::read<T>(r, key, *value);
  if (!v) return std::unexpected(v.error());
  return std::optional<T>(std::move(*v));
}

// An argument read by a record reader (`Result<T>(const json::Node&)`), such as an operation.
template <class Reader>
auto arg_with(const Request& r, std::string_view key, Reader&& reader)
    -> std::expected<typename std::invoke_result_t<Reader, const json::Node&>::value_type, std::string> {
  return json::read_command_member(r.args, key, r.name, std::forward<Reader>(reader));
}

}  // namespace zarnu::main

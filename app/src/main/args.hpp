#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "json/json.hpp"
#include "main/router.hpp"
#include "text/propagate.hpp"

namespace zarnu::main {

// A whole number that may be negative (row positions): "i64".
json::Status decode(const json::Node& n, std::int64_t& out);

// An unsigned machine-size integer (counts, limits, list indexes): "usize".
struct Size {
  std::size_t value = 0;
};
json::Status decode(const json::Node& n, Size& out);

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
  ZARNU_PROPAGATE(v);
  return std::optional<T>(std::move(*v));
}

// An argument read by a record reader (`Result<T>(const json::Node&)`), such as an operation.
template <class Reader>
auto arg_with(const Request& r, std::string_view key, Reader&& reader)
    -> std::expected<typename std::invoke_result_t<Reader, const json::Node&>::value_type, std::string> {
  return json::read_command_member(r.args, key, r.name, std::forward<Reader>(reader));
}

// The arguments of one handler, in the order they are decoded: `Required<T>{"key"}`, `Optional<T>{"key"}`, or
// `Via<T>{"key", reader}` for a record whose reader takes the parsed value (the settings).
template <class T>
struct Required {
  std::string_view key;
};
template <class T>
struct Optional {
  std::string_view key;
};
template <class T>
struct Via {
  std::string_view key;
  std::expected<T, std::string> (*reader)(const nlohmann::json&);
};

namespace detail {

template <class T>
std::expected<T, std::string> one(const Request& r, Required<T> wanted) {
  return arg<T>(r, wanted.key);
}
template <class T>
std::expected<std::optional<T>, std::string> one(const Request& r, Optional<T> wanted) {
  return optional_arg<T>(r, wanted.key);
}
template <class T>
std::expected<T, std::string> one(const Request& r, Via<T> wanted) {
  const nlohmann::json* value = member(r, wanted.key);
  if (value == nullptr)
    return std::unexpected(invalid_args(wanted.key, r.name, json::missing_key_text(wanted.key, r.name)));
  auto v = wanted.reader(*value);
  if (!v) return std::unexpected(invalid_args(wanted.key, r.name, v.error()));
  return v;
}

template <class Arg>
using value_of = typename decltype(one(std::declval<const Request&>(), std::declval<Arg>()))::value_type;

// What a body receives of a decoded value: the machine-size wrapper taken off.
template <class T>
struct Bare {
  using type = T;
  static T take(T v) { return v; }
};
template <>
struct Bare<Size> {
  using type = std::size_t;
  static std::size_t take(Size v) { return v.value; }
};
template <class T>
struct Bare<std::optional<T>> {
  using type = std::optional<typename Bare<T>::type>;
  static type take(std::optional<T> v) {
    if (!v) return std::nullopt;
    return Bare<T>::take(std::move(*v));
  }
};
template <class T>
struct Bare<std::vector<T>> {
  using type = std::vector<typename Bare<T>::type>;
  static type take(std::vector<T> v) {
    if constexpr (std::is_same_v<T, typename Bare<T>::type>) {
      return v;
    } else {
      type out;
      out.reserve(v.size());
      for (auto& item : v) out.push_back(Bare<T>::take(std::move(item)));
      return out;
    }
  }
};

}  // namespace detail

// Decodes every argument in order; the first failure is the answer and later keys are not read.
template <class... Args>
auto decode_all(const Request& r, Args... specs)
    -> std::expected<std::tuple<typename detail::Bare<detail::value_of<Args>>::type...>, std::string> {
  std::tuple<std::optional<detail::value_of<Args>>...> read;
  std::optional<std::string> failure;
  auto step = [&](auto wanted, auto& slot) {
    if (failure) return;
    auto v = detail::one(r, wanted);
    if (!v)
      failure = std::move(v.error());
    else
      slot = std::move(*v);
  };
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (step(std::get<I>(std::tie(specs...)), std::get<I>(read)), ...);
  }
  (std::index_sequence_for<Args...>{});
  if (failure) return std::unexpected(std::move(*failure));
  return std::apply(
      [](auto&... slot) {
        return std::tuple<typename detail::Bare<detail::value_of<Args>>::type...>(
            detail::Bare<detail::value_of<Args>>::take(std::move(*slot))...);
      },
      read);
}

}  // namespace zarnu::main

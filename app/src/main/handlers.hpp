#pragma once

// The handlers behind the command table: each decodes its command's arguments by key, in order, and runs the
// command's body; the body's value becomes the reply.

#include <concepts>
#include <expected>
#include <string>
#include <utility>

#include "compliance/certificate_json.hpp"
#include "files/failure.hpp"
#include "json/writer.hpp"
#include "main/router.hpp"
#include "settings/settings.hpp"
#include "state/recipe.hpp"

namespace zarnu::main {

// A body's value as a reply: nothing as null, records by their own writers.
inline Value reply_value(const state::Recipe& recipe) {
  return Value::written(recipe.compact());
}
inline Value reply_value(const settings::Settings& settings) {
  return Value::written(settings::compact(settings));
}
// The replied bytes are the ones fingerprinted.
inline Value reply_value(const compliance::ComplianceCertificate& cert) {
  return Value::written(compliance::certificate_compact_json(cert));
}
template <class T>
Value reply_value(T&& value) {
  using Bare = std::remove_cvref_t<T>;
  if constexpr (std::is_constructible_v<nlohmann::ordered_json, T>) {
    return Value(std::forward<T>(value));
  } else {
    json::Writer w;
    write(w, static_cast<const Bare&>(value));
    return Value::written(w.take());
  }
}

// A failure answers its sentence, whatever its kind.
inline std::string sentence_of(std::string&& text) {
  return std::move(text);
}
inline std::string sentence_of(Failure&& failure) {
  return std::move(failure.text);
}

template <class T, class E>
Outcome reply(std::expected<T, E>&& result) {
  if (!result) return std::unexpected(sentence_of(std::move(result.error())));
  if constexpr (std::is_void_v<T>)
    return Value(nullptr);
  else
    return reply_value(std::as_const(*result));
}

// The 97 handlers of the tab, grid, step, session, privacy, analysis, combining, matching, reshaping, batch,
// export and assistant commands, the file dialogs and the settings, by name.
// One handler per command of the table (app/src/main/commands.json), generated from it.
#include "main/command_handlers.hpp"

// A command whose work has not been built: answered without reading its arguments.
Outcome handle_not_available(const Request& r);

}  // namespace zarnu::main

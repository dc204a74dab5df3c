#pragma once

// A failure a caller can react to without reading its words: the kind says what happened, the text
// is the sentence shown to the user (or the system's own words, for a caller that composes one).
// Most failures are `other`; a kind exists only where some caller must branch on it.

#include <ostream>
#include <string>
#include <string_view>

namespace zarnu {

struct Failure {
  enum class Kind {
    other,
    cancelled,   // stopped on request: the engine reported an interrupt
    unreadable,  // sealed data whose tag does not verify (damaged, or another key or purpose)
    not_found,   // the thing named does not exist
    too_large,   // over the size the operation accepts
  };

  Kind kind = Kind::other;
  std::string text;

  bool operator==(const Failure&) const = default;
};

// The sentence of a cancelled operation.
inline constexpr std::string_view CANCELLED_TEXT = "cancelled";

inline Failure other_failure(std::string text) {
  return {Failure::Kind::other, std::move(text)};
}

// For logs and test messages: the text.
inline std::ostream& operator<<(std::ostream& out, const Failure& failure) {
  return out << failure.text;
}

}  // namespace zarnu

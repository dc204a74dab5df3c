#pragma once

// A failure a caller can react to without reading its words: the kind says what happened, the text
// is the sentence shown to the user (or the system's own words, for a caller that composes one).
// A kind exists only where some caller must branch on it or the reply must say it; a bare text is a
// failure of kind `other`, so code that only words its failures stays as it is.

#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace zarnu {

struct Failure {
  enum class Kind {
    other,
    cancelled,      // stopped on request: the engine reported an interrupt, or the work saw its flag
    not_open,       // the command needs an open file and there is none
    still_loading,  // the file is still being read
    refused,        // a rule or a grant forbids it, or the engine cannot do it as asked
    unreadable,     // sealed data whose tag does not verify (damaged, or another key or purpose)
    not_found,      // the thing named does not exist
    too_large,      // over the size the operation accepts
  };

  Kind kind = Kind::other;
  std::string text;
  // The database engine's own error type where it reported one (0 otherwise), for the engine's code alone:
  // it tells what the engine refused without reading its words.
  int engine_type = 0;

  Failure() = default;
  Failure(Kind kind, std::string text) : kind(kind), text(std::move(text)) {}
  Failure(std::string text) : text(std::move(text)) {}  // NOLINT: a sentence alone is a failure of no kind
  Failure(const char* text) : text(text) {}             // NOLINT: as above

  bool operator==(const Failure& other) const { return kind == other.kind && text == other.text; }
  // Against a sentence alone a failure compares by its words, as a test or a log reads it; code that must
  // branch on what happened reads the kind.
  bool operator==(std::string_view sentence) const { return text == sentence; }
  bool operator==(const std::string& sentence) const { return text == sentence; }
  bool operator==(const char* sentence) const { return text == sentence; }
};

// The sentence of a cancelled operation.
inline constexpr std::string_view CANCELLED_TEXT = "cancelled";

inline Failure cancelled_failure() {
  return {Failure::Kind::cancelled, std::string(CANCELLED_TEXT)};
}

inline Failure refused(std::string sentence) {
  return {Failure::Kind::refused, std::move(sentence)};
}

inline Failure other_failure(std::string text) {
  return {Failure::Kind::other, std::move(text)};
}

// For logs and test messages: the text.
inline std::ostream& operator<<(std::ostream& out, const Failure& failure) {
  return out << failure.text;
}

}  // namespace zarnu

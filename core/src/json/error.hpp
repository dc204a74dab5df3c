#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zarnu::json {

// Line and column of a place in a text: the line counted from 1, the column counted in bytes from 1, column 0
// standing for the start of a line before its first byte (an empty text is at line 1 column 0).
struct Position {
  std::size_t line = 1;
  std::size_t column = 0;
  bool operator==(const Position&) const = default;
};

// The position reached after reading `offset` bytes of `text`: the column of the last byte read.
Position position_at(std::string_view text, std::size_t offset);

// One reading error: the reader's text and, when the value was read from text, where reading stopped.
struct Error {
  std::string text;
  std::optional<Position> at;

  // The text, followed by " at line L column C" when the error has a position.
  std::string message() const;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

}  // namespace zarnu::json

#pragma once

// The one road by which a failure becomes the sentence a user reads. Every command answers its failures through
// `err`, so raw database, reader and program errors never reach the interface unworded; the program's own
// sentences ("Open a file first.", "cancelled") pass through unchanged.

#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include "files/failure.hpp"
#include "json/error.hpp"

namespace zarnu::replies {

// The sentence of a command that needs an open file when the tab has none.
inline constexpr std::string_view OPEN_FIRST_TEXT = "Open a file first.";
inline Failure open_first() {
  return {Failure::Kind::not_open, std::string(OPEN_FIRST_TEXT)};
}

// The sentence of a command that needs the file's rows while they are still being read.
inline constexpr std::string_view STILL_READING_TEXT = "Still reading the file. Try again in a moment.";
inline Failure still_reading() {
  return {Failure::Kind::still_loading, std::string(STILL_READING_TEXT)};
}

// Cuts the engine's pointer lines ("\nLINE ..."), drops a leading "<Class> Error: " that starts within the first
// 20 bytes of the first line, and turns the engine's missing-column report into "This file has no column called
// '<name>'", with ". Did you mean a, b or c?" when the engine named candidates. Anything else is kept as cut.
std::string plain(std::string_view text);

// The user's sentence for a failure, by its kind: a program or database text as it stands, a reader error by its
// description, a general error by its outermost message only (the causes nested beneath it are not shown). Each
// is then reworded by `plain`.
std::string err(std::string_view text);
std::string err(const json::Error& error);
std::string err(const std::exception& error);
// The failure as its user reads it: its kind kept, a cancel's sentence as it is, any other text through `err`.
Failure worded(const Failure& failure);

// A path as text for replies and messages; bytes that are not UTF-8 become U+FFFD.
std::string path_str(const std::filesystem::path& path);
std::string path_str(std::string_view os_text);
inline std::string path_str(const std::string& os_text) {
  return path_str(std::string_view(os_text));
}
inline std::string path_str(const char* os_text) {
  return path_str(std::string_view(os_text));
}

}  // namespace zarnu::replies

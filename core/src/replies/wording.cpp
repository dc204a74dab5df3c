/*
 * Turns error messages into the sentence a user reads, and paths into UTF-8 text. The err
 * overloads share plain, which first cuts the message at its "LINE" excerpt, then drops the error
 * class in front, and last rewrites a missing column as a question with suggestions. The order
 * matters, since the missing-column test looks only at the start of what is left.
 */
#include "replies/wording.hpp"

#include <vector>

#include "text/space.hpp"
#include "text/utf8.hpp"

namespace zarnu::replies {
namespace {

// The engine's messages and the program's sentences are trimmed of ASCII white space only.
std::string_view trim(std::string_view text) {
  return text::trim_ascii_space(text);
}

std::string_view strip_quotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

std::string missing_column(std::string_view rest) {
  // Without " not found" the whole rest is taken as the name.
  std::string_view name = rest.substr(0, rest.find(" not found"));
  // The engine also says "... "x" was not found because the FROM clause is missing".
  if (name.ends_with(" was") && name.size() > 4 && name[name.size() - 5] == '"') name.remove_suffix(4);
  std::string out = "This file has no column called '" + std::string(strip_quotes(name)) + "'";

  constexpr std::string_view BINDINGS = "Candidate bindings: ";
  std::size_t at = rest.find(BINDINGS);
  if (at == std::string_view::npos) return out;
  std::string_view list = rest.substr(at + BINDINGS.size());
  // The list ends where the marker appears a second time, if it does.
  list = list.substr(0, list.find(BINDINGS));
  std::vector<std::string_view> candidates;
  // The push comes before the exit test, so there is at least one candidate, and back() below is
  // valid even for an empty list.
  while (true) {
    std::size_t comma = list.find(',');
    candidates.push_back(strip_quotes(trim(list.substr(0, comma))));
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  out += ". Did you mean ";
  // Stops one short, as the last candidate follows " or ": a, b, c reads "a, b or c".
  for (std::size_t i = 0; i + 1 < candidates.size(); ++i) {
    if (i > 0) out += ", ";
    out += candidates[i];
  }
  if (candidates.size() > 1) out += " or ";
  out += candidates.back();
  out += "?";
  return out;
}

}  // namespace

std::string plain(std::string_view text) {
  text = trim(text.substr(0, text.find("\nLINE ")));

  constexpr std::string_view CLASS_END = " Error: ";
  // In "Binder Error: x" the marker is found at 6, and "x" is left. From position 20 on, or after
  // a line break, it counts as part of the message and stays.
  std::size_t at = text.find(CLASS_END);
  if (at != std::string_view::npos && at < 20 && text.substr(0, at).find('\n') == std::string_view::npos)
    text = trim(text.substr(at + CLASS_END.size()));

  if (text.empty()) return {};
  constexpr std::string_view MISSING = "Referenced column ";
  if (text.starts_with(MISSING)) return missing_column(text.substr(MISSING.size()));
  return std::string(text);
}

std::string err(std::string_view text) {
  return plain(text);
}

Failure worded(const Failure& failure) {
  // A cancelled failure keeps its text exactly as it came.
  if (failure.kind == Failure::Kind::cancelled) return failure;
  return {failure.kind, err(failure.text)};
}

std::string err(const json::Error& error) {
  return plain(error.message());
}

std::string err(const std::exception& error) {
  return plain(error.what());
}

std::string path_str(const std::filesystem::path& path) {
  return text::lossy_utf8(path.native());
}

std::string path_str(std::string_view os_text) {
  return text::lossy_utf8(os_text);
}

}  // namespace zarnu::replies

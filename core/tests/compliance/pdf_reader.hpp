#pragma once

// Reading a written PDF back with poppler's tools, never with the code that wrote it: the text as laid out,
// every word's box (turned into millimetres from the page's lower-left corner) and a picture of the page.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace zarnu::compliance::test {

// A command's standard output; the test fails when it does not end with status 0.
inline std::string output_of(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) {
    ADD_FAILURE() << "could not run " << command;
    return out;
  }
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = ::pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\n" << out;
  return out;
}

inline std::string shell_quoted(const std::filesystem::path& path) {
  std::string out = "'";
  for (char c : path.string()) {
    if (c == '\'')
      out += "'\\''";
    else
      out.push_back(c);
  }
  return out + "'";
}

inline std::string layout_text(const std::filesystem::path& pdf) {
  return output_of("pdftotext -layout " + shell_quoted(pdf) + " -");
}

// One word as poppler places it, in millimetres: left, right, bottom and top edges.
struct Word {
  std::string text;
  double left, right, bottom, top;
  int line;  // index of the line poppler put it on
};

inline std::string unescaped(std::string text) {
  for (const auto& [from, to] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}}) {
    for (std::size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, std::string(from).size(), to);
  }
  return text;
}

inline std::vector<Word> words_of(const std::filesystem::path& pdf) {
  const std::string xhtml = output_of("pdftotext -bbox-layout " + shell_quoted(pdf) + " -");
  constexpr double MM = 25.4 / 72;
  const double page_height = 792;
  std::vector<Word> words;
  int line = -1;
  const auto number = [&](std::size_t from, const std::string& key) {
    const std::size_t at = xhtml.find(key + "=\"", from) + key.size() + 2;
    return std::stod(xhtml.substr(at, xhtml.find('"', at) - at));
  };
  for (std::size_t at = 0; (at = xhtml.find('<', at)) != std::string::npos; ++at) {
    if (xhtml.compare(at, 6, "<line ") == 0) {
      ++line;
    } else if (xhtml.compare(at, 6, "<word ") == 0) {
      const std::size_t open_end = xhtml.find('>', at) + 1;
      const std::string text = xhtml.substr(open_end, xhtml.find("</word>", open_end) - open_end);
      words.push_back({unescaped(text), number(at, "xMin") * MM, number(at, "xMax") * MM,
                       (page_height - number(at, "yMax")) * MM, (page_height - number(at, "yMin")) * MM, line});
    }
  }
  return words;
}

// The first word with this text (the test fails when there is none).
inline Word word(const std::vector<Word>& words, const std::string& text) {
  for (const auto& w : words)
    if (w.text == text) return w;
  ADD_FAILURE() << "no word " << text;
  return {text, 0, 0, 0, 0, -1};
}

// The words of one line, in order.
inline std::vector<Word> line_of(const std::vector<Word>& words, int line) {
  std::vector<Word> out;
  for (const auto& w : words)
    if (w.line == line) out.push_back(w);
  return out;
}

}  // namespace zarnu::compliance::test

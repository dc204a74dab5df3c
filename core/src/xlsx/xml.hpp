#pragma once

#include <expat.h>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

// A streaming XML reader over expat: element names and attribute names come without their
// namespace prefix, a document type declaration is refused (so no entity is ever declared), and
// expat's guard against entity amplification stays on.
namespace zarnu::xlsx {

class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  // attributes: name, value pairs ending with a null name, as expat gives them.
  virtual void start(std::string_view name, const XML_Char** attributes) = 0;
  virtual void end(std::string_view name) = 0;
  virtual void text(std::string_view) {}
  // An error the handler found; the parse stops with it.
  std::string failure;
};

// Whether an element's name is the given one. The names of a sheet are a few letters long and
// met millions of times: compared byte by byte, without a call into the C library.
constexpr bool named(std::string_view name, std::string_view literal) {
  if (name.size() != literal.size()) return false;
  for (std::size_t i = 0; i < literal.size(); ++i)
    if (name[i] != literal[i]) return false;
  return true;
}

// The value of an attribute by its name without prefix, or nothing.
const char* attribute(const XML_Char** attributes, std::string_view name);

class XmlParser {
 public:
  explicit XmlParser(XmlHandler& handler);
  ~XmlParser();
  XmlParser(const XmlParser&) = delete;
  XmlParser& operator=(const XmlParser&) = delete;

  // Feeds the next piece of the document; last marks the end.
  std::expected<void, std::string> feed(std::string_view bytes, bool last);
  // Added to the line numbers of syntax errors, for a parser that reads a piece of a document
  // after other text.
  void set_line_offset(std::int64_t offset) { line_offset_ = offset; }

 private:
  XML_Parser parser_;
  XmlHandler& handler_;
  bool doctype_ = false;
  std::int64_t line_offset_ = 0;
  friend struct XmlCallbacks;
};

// Parses one whole document held in memory.
std::expected<void, std::string> parse_xml(std::string_view document, XmlHandler& handler);

}  // namespace zarnu::xlsx

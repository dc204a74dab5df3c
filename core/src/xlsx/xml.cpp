/*
 * Runs an Expat parser over workbook XML and passes elements and text to an XmlHandler. Expat's C
 * callbacks recover the XmlParser from the user data pointer, cut names to their local part and
 * forward them. A handler reports trouble by filling its failure string; that is checked after
 * each forwarded event and ends the parse, which feed returns as an error.
 */
#include "xlsx/xml.hpp"

#include <climits>
#include <cstring>

namespace zarnu::xlsx {
namespace {

// Only the local part of a name matters to the readers, whatever prefix a writer chose. Namespaces
// are not expanded: that would build a new name for every element of a sheet.
std::string_view local(const XML_Char* name) {
  // One pass over a name of a few letters, rather than a length and then a search.
  const XML_Char* start = name;
  const XML_Char* at = name;
  // For "x:row" start ends on the r and at on the terminator, giving "row".
  for (; *at; ++at)
    if (*at == ':') start = at + 1;
  return std::string_view(start, static_cast<std::size_t>(at - start));
}

}  // namespace

struct XmlCallbacks {
  static void start(void* data, const XML_Char* name, const XML_Char** attributes) {
    static_cast<XmlParser*>(data)->handler_.start(local(name), attributes);
    check(data);
  }
  static void end(void* data, const XML_Char* name) {
    static_cast<XmlParser*>(data)->handler_.end(local(name));
    check(data);
  }
  static void text(void* data, const XML_Char* s, int len) {
    static_cast<XmlParser*>(data)->handler_.text(std::string_view(s, static_cast<std::size_t>(len)));
    check(data);
  }
  static void doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto* self = static_cast<XmlParser*>(data);
    self->doctype_ = true;
    XML_StopParser(self->parser_, XML_FALSE);
  }
  static void check(void* data) {
    auto* self = static_cast<XmlParser*>(data);
    // XML_FALSE makes the stop final, but Expat may still deliver a pending callback, such as the
    // end of an empty element.
    if (!self->handler_.failure.empty()) XML_StopParser(self->parser_, XML_FALSE);
  }
};

const char* attribute(const XML_Char** attributes, std::string_view name) {
  // Names and values alternate up to a null name. The first local match wins, so "r:id" answers to
  // "id".
  for (int i = 0; attributes[i]; i += 2)
    if (local(attributes[i]) == name) return attributes[i + 1];
  return nullptr;
}

XmlParser::XmlParser(XmlHandler& handler) : parser_(XML_ParserCreate(nullptr)), handler_(handler) {
  // Expat keeps this address, so the object must not move while parsing.
  XML_SetUserData(parser_, this);
  XML_SetElementHandler(parser_, XmlCallbacks::start, XmlCallbacks::end);
  XML_SetCharacterDataHandler(parser_, XmlCallbacks::text);
  XML_SetStartDoctypeDeclHandler(parser_, XmlCallbacks::doctype);
  XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
}

XmlParser::~XmlParser() {
  XML_ParserFree(parser_);
}

std::expected<void, std::string> XmlParser::feed(std::string_view bytes, bool last) {
  while (true) {
    const std::size_t piece = std::min<std::size_t>(bytes.size(), INT_MAX / 2);
    // XML_Parse takes an int length, so larger input goes in pieces and only the last may be
    // final. Empty input still makes one call, letting Expat report a truncated document.
    const bool final = last && piece == bytes.size();
    if (XML_Parse(parser_, bytes.data(), static_cast<int>(piece), final ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
      // Both deliberate stops look like a plain abort to Expat, so their own reasons are tested
      // first.
      if (doctype_) return std::unexpected(std::string("a part of the workbook declares a document type"));
      if (!handler_.failure.empty()) return std::unexpected(handler_.failure);
      return std::unexpected(
          std::string(XML_ErrorString(XML_GetErrorCode(parser_))) + " at line " +
          std::to_string(static_cast<std::int64_t>(XML_GetCurrentLineNumber(parser_)) + line_offset_));
    }
    bytes.remove_prefix(piece);
    if (bytes.empty()) return {};
  }
}

std::expected<void, std::string> parse_xml(std::string_view document, XmlHandler& handler) {
  XmlParser parser(handler);
  return parser.feed(document, true);
}

}  // namespace zarnu::xlsx

// The byte layout of a written estimation XML document. The importing system compares it
// strictly, so the layout is fixed here rather than left to a general serialiser:
//  - the declaration <?xml version="1.0" encoding="utf-8"?> on the first line;
//  - one element per line, indented by two spaces per depth, every line ending in LF;
//  - an element with children: start tag, children, end tag on its own line;
//  - an element with text only, or with no content at all: start tag, text, end tag on one
//    line (never the self-closing form);
//  - attributes in the element's order as name="value";
//  - only &, <, > and " escaped in text, and CR as &#13; (a reader would read it written as
//    it is as a line end); in attribute values these and tab and LF too, as &#9; and &#10;
//    (a reader would read them written as they are as spaces);
//  - a character XML 1.0 does not allow (a control character other than tab, LF and CR,
//    U+FFFE, U+FFFF) and every ill-formed piece of UTF-8 in a text or an attribute value
//    written as U+FFFD, so that the file is always well-formed.
// When an element has both text and children, the text is written after the start tag on the
// same line and the children follow; the builders never make such an element.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "estimation_xml/element.hpp"

namespace zn::xml {

// Appends `text` as the content of an element or an attribute value, by the rules above:
// &, <, > and " escaped, and U+FFFD for what XML 1.0 does not allow. Other XML files of the
// run use it too, so that none of them can hold a character its readers refuse.
void append_escaped(std::string& out, std::string_view text);
// append_escaped for an attribute value: tab, LF and CR as character references too.
void append_escaped_attribute(std::string& out, std::string_view text);
// Appends one attribute as the writers write it: a space, the name, and the value escaped in
// double quotes.
void append_attribute(std::string& out, std::string_view name, std::string_view value);

// Appends the whole document (declaration and root) to `out`.
void write_document(const Element& root, std::string& out);
std::string document_text(const Element& root);

// The same layout written piece by piece, for a document too large to hold as one tree: whole
// elements, or an element's start with the children it already holds, then later children
// and its end. The text goes to `emit` in pieces of about CHUNK bytes, in order; what is
// still buffered goes at flush.
class StreamWriter {
 public:
  static constexpr std::size_t CHUNK = std::size_t{1} << 20;

  explicit StreamWriter(std::function<void(std::string_view)> emit);
  void declaration();
  // `e` whole, one step deeper than the innermost open element.
  void element(const Element& e);
  // The start of `e` and the children it holds; what is written until the matching close
  // goes inside it.
  void open(const Element& e);
  // An element without content or children, given by its tag and attributes, as `element`
  // would write it; for the many rows of a large document, made without an Element each.
  void empty_element(std::string_view tag, std::span<const std::pair<std::string_view, std::string_view>> attributes);
  // The same with its attributes already written by append_attribute, for rows whose
  // attributes mostly repeat.
  void empty_element(std::string_view tag, std::string_view attribute_markup);
  // The end tag of the innermost open element.
  void close();
  void flush();

 private:
  std::function<void(std::string_view)> emit_;
  std::string buffer_;
  std::vector<std::string> open_;
};

}  // namespace zn::xml

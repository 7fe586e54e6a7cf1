// The byte layout of a written estimation XML document. The importing system compares it
// strictly, so the layout is fixed here rather than left to a general serialiser:
//  - the declaration <?xml version="1.0" encoding="utf-8"?> on the first line;
//  - one element per line, indented by two spaces per depth, every line ending in LF;
//  - an element with children: start tag, children, end tag on its own line;
//  - an element with text only, or with no content at all: start tag, text, end tag on one
//    line (never the self-closing form);
//  - attributes in the element's order as name="value";
//  - only &, <, > and " escaped in text; in attribute values these and tab, LF and CR, as
//    &#9;, &#10; and &#13; (a reader would read them written as they are as spaces);
//  - a character XML 1.0 does not allow (a control character other than tab, LF and CR,
//    U+FFFE, U+FFFF) and every ill-formed piece of UTF-8 in a text or an attribute value
//    written as U+FFFD, so that the file is always well-formed.
// When an element has both text and children, the text is written after the start tag on the
// same line and the children follow; the builders never make such an element.
#pragma once

#include <string>
#include <string_view>

#include "estimation_xml/element.hpp"

namespace zn::xml {

// Appends `text` as the content of an element or an attribute value, by the rules above:
// &, <, > and " escaped, and U+FFFD for what XML 1.0 does not allow. Other XML files of the
// run use it too, so that none of them can hold a character its readers refuse.
void append_escaped(std::string& out, std::string_view text);
// append_escaped for an attribute value: tab, LF and CR as character references too.
void append_escaped_attribute(std::string& out, std::string_view text);

// Appends the whole document (declaration and root) to `out`.
void write_document(const Element& root, std::string& out);
std::string document_text(const Element& root);

}  // namespace zn::xml

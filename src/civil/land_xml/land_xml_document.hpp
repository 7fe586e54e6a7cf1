// A parsed J-LandXML file and the element queries the reader makes on it. Internal to the
// J-LandXML reader (its sources and tests include it; nothing else should).
//
// J-LandXML is outside input, so the parse is locked down: no network, no external entity or
// DTD loading, no gzip decoding of the file, and entity expansion bounded both while parsing
// and when the document is read (elements written through internal entities put in place,
// attribute values expanded). The parser's size limits are relaxed (large models hold long
// texts and deep trees), which also turns off its own amplification check: the bounds are ours.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <libxml/tree.h>

namespace zn::land_xml {

// The LandXML 1.2 schema namespace; every element the reader looks at is in it.
inline constexpr std::string_view NAMESPACE = "http://www.landxml.org/schema/LandXML-1.2";

// Entity text one document may produce, while parsing and again while it is read (its
// entities put in place and its attributes expanded).
inline constexpr std::size_t MAX_ENTITY_BYTES = std::size_t{64} << 20;
// Entity references one parse may resolve, and again the references put in place after it.
inline constexpr std::size_t MAX_ENTITY_REFERENCES = 100'000;

// A file the parser cannot read: not well formed, an unsupported encoding, or entity use
// beyond the bounds. what() reads "cannot parse <path>: line L, column C: <reason>".
class ParseError : public std::runtime_error {
 public:
  ParseError(const std::string& path, int line, int column, const std::string& reason);
  int line() const { return line_; }
  int column() const { return column_; }

 private:
  int line_, column_;
};

class Document {
 public:
  // Reads the whole file and parses it. A file declared Shift_JIS is read as the Windows
  // Japanese code page, its superset. Elements written through an internal entity are put in
  // place of the reference, in the namespaces in scope there. Throws ParseError, or
  // std::runtime_error ("cannot read <path>: <reason>") when the file cannot be read at all.
  static std::unique_ptr<Document> parse_file(const std::string& path);
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // Node pointers stay valid as long as the Document lives.
  const xmlNode* root() const;

  // The value of the element's attribute without namespace, or nothing when it has none.
  // Entity references in the value are expanded within MAX_ENTITY_BYTES for the whole
  // document; beyond it this throws ParseError at the element's line.
  std::optional<std::string> attribute(const xmlNode* element, std::string_view name) const;

 private:
  Document(xmlDoc* doc, std::string path) : doc_(doc), path_(std::move(path)) {}
  // Replaces every reference to an internal entity in element content by the entity's
  // replacement text parsed where the reference stands (libxml2 parses it once, apart from
  // the document, and so loses the default namespace of the elements it holds). Charged to
  // MAX_ENTITY_BYTES and MAX_ENTITY_REFERENCES; beyond them this throws ParseError.
  void expand_internal_entities();
  xmlDoc* doc_;
  std::string path_;
  mutable std::size_t expanded_bytes_ = 0;
};

// True for an element of that local name in NAMESPACE.
bool is_element(const xmlNode* node, std::string_view local_name);
// The direct child elements of that local name in NAMESPACE, in document order.
std::vector<const xmlNode*> children(const xmlNode* parent, std::string_view local_name);
// The first element of that local name in NAMESPACE below `ancestor` (not itself), in
// document order; nullptr when there is none. Iterative, so deep trees cost no stack.
const xmlNode* first_descendant(const xmlNode* ancestor, std::string_view local_name);

}  // namespace zn::land_xml

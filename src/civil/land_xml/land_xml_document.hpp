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

#include <libxml/parser.h>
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

// The parse plumbing the element tree and the streamed reader (land_xml_stream) share, so that
// both read a file under the same locks and report its faults alike.
namespace detail {

// Options of every parse of a whole file. Not set, on purpose: XML_PARSE_NOENT (it substitutes
// and loads external entities) and XML_PARSE_DTDLOAD / DTDATTR / DTDVALID (they fetch the
// external subset). Only elements and attributes are read, so blank text is not kept.
inline constexpr int PARSE_OPTIONS =
    XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_BIG_LINES | XML_PARSE_NOWARNING | XML_PARSE_NOBLANKS;

// What the parse callbacks learn, reached through the context's _private pointer.
struct ParseState {
  std::size_t entity_bytes = 0;
  std::size_t entity_references = 0;
  bool over_bound = false;
  int bound_line = 0, bound_column = 0;
  bool failed = false;
  int error_line = 0, error_column = 0;
  std::string error_message;
  // Free for the reader that owns the parse (the streamed reader keeps its state here).
  void* owner = nullptr;
};

// Installs the callbacks that bound entity expansion, refuse every outside input and keep the
// first error instead of printing it; `state` must outlive the parse.
void lock_down(xmlParserCtxtPtr ctxt, ParseState* state);

// Keeps the first error of the parse, as the parser itself reports one.
void keep_first_error(void* ctx, xmlErrorPtr error);

// The encoding to read a file in when it is not the one its declaration names (every name of
// Shift_JIS is read as the Windows Japanese code page), or nullptr. `first_bytes` holds the
// file from its start at least up to the end of its XML declaration ("?>"), or all of it.
const char* encoding_to_read(std::string_view first_bytes);

// Throws the ParseError a finished parse calls for, if any: entity use beyond the bounds, or
// the first error of a document that is not well formed.
void throw_if_failed(const std::string& path, const ParseState& state, bool well_formed);

}  // namespace detail

// True for an element of that local name in NAMESPACE.
bool is_element(const xmlNode* node, std::string_view local_name);
// The direct child elements of that local name in NAMESPACE, in document order.
std::vector<const xmlNode*> children(const xmlNode* parent, std::string_view local_name);
// The first element of that local name in NAMESPACE below `ancestor` (not itself), in
// document order; nullptr when there is none. Iterative, so deep trees cost no stack.
const xmlNode* first_descendant(const xmlNode* ancestor, std::string_view local_name);

}  // namespace zn::land_xml

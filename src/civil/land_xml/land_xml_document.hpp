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
#include <unordered_map>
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
// Attributes one element may hold, written in its start tag or declared for it with defaults.
// The parser compares each attribute with every one before it, so its cost grows with the
// square of this number: a few hundred thousand attributes in one element hold a parse for
// minutes, while no model writes more than a few dozen. The bound is checked on the file's
// bytes (and on entity text) before the parser reads them.
inline constexpr std::size_t MAX_ATTRIBUTES = 256;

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
  // Attribute declarations met in the document type, per element.
  std::unordered_map<std::string, std::size_t> declared_attributes;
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

// Finds, in the bytes of a file as they come, the first start tag that holds more than
// MAX_ATTRIBUTES attributes, before the parser reads it. It follows the lexical structure only
// as far as the count needs: start and end tags with their quoted values, comments, CDATA
// sections, processing instructions and the document type with its quoted literals (markup
// inside an entity's value is scanned when the entity is used, see scan_entity_text). A file
// in UTF-16 is read in code units; every other encoding the parser reads keeps "<", ">", "=",
// quotes and the line feed as single ASCII bytes.
class StartTagScanner {
 public:
  // Scans the next bytes of the file; false once a start tag is over the bound (and from then
  // on). The first bytes fed tell a UTF-16 file from the rest.
  bool feed(std::string_view bytes);
  bool over_bound() const { return over_; }
  // Line and column (from 1; the column in bytes, in code units for UTF-16) of that start
  // tag's "<".
  int line() const { return tag_line_; }
  int column() const { return tag_column_; }

 private:
  void step(unsigned c);
  void start_tag(unsigned c);
  void doctype(unsigned c, unsigned p1, unsigned p2, unsigned p3);
  void skip(const char*& p, const char* end);
  enum class State : unsigned char {
    TEXT, OPEN, BANG, BANG_DASH, START_TAG, START_QUOTE, END_TAG, COMMENT, CDATA, PI,
    DOCTYPE, DOCTYPE_QUOTE, DOCTYPE_COMMENT, DOCTYPE_PI
  };
  State state_ = State::TEXT;
  bool detected_ = false;
  bool utf16_ = false, big_endian_ = false;
  bool have_half_ = false;
  unsigned char half_ = 0;
  unsigned quote_ = 0;
  unsigned prev1_ = 0, prev2_ = 0, prev3_ = 0;
  // Code units since the current comment, CDATA section or PI began: its end cannot overlap
  // its start ("<!-->" does not end a comment).
  std::size_t since_enter_ = 0;
  bool in_subset_ = false;
  std::size_t attributes_ = 0;
  bool over_ = false;
  int line_ = 1, column_ = 0;
  int tag_line_ = 0, tag_column_ = 0;
};

// Whether an entity's replacement text (UTF-8, as the parser holds it) is free of start tags
// over the bound; the parser reads that text as markup where the entity is referred to.
bool scan_entity_text(std::string_view text);

// The reason a ParseError gives for a start tag over MAX_ATTRIBUTES.
std::string too_many_attributes_reason();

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

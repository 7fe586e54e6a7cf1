#include "civil/land_xml/land_xml_document.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/SAX2.h>
#include <libxml/hash.h>

#include "shared/util.hpp"

namespace zn::land_xml {

namespace {

// Entities nest at most this deep when an attribute value is expanded (the parser allows
// 1024 levels with relaxed limits).
constexpr std::size_t MAX_ENTITY_DEPTH = 1100;

std::string_view text_of(const xmlChar* s) {
  return s == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(s));
}

using detail::ParseState;

ParseState& state_of(void* ctx) {
  return *static_cast<ParseState*>(static_cast<xmlParserCtxtPtr>(ctx)->_private);
}

// Ends the parse as not well formed, with `reason` as its first error where the parser stands,
// unless an earlier error was kept.
void refuse(void* ctx, std::string reason) {
  const auto ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  ParseState& st = state_of(ctx);
  if (!st.failed) {
    st.failed = true;
    st.error_line = xmlSAX2GetLineNumber(ctx);
    st.error_column = xmlSAX2GetColumnNumber(ctx);
    st.error_message = std::move(reason);
  }
  ctxt->wellFormed = 0;
  xmlStopParser(ctxt);
}

// Every entity reference the parser resolves passes here, including those inside entity
// values while an attribute value is checked; with the parser's own amplification check off
// (relaxed limits), this is what stops a nest of entities from expanding without end.
xmlEntityPtr bounded_entity(void* ctx, const xmlChar* name) {
  xmlEntityPtr entity = xmlSAX2GetEntity(ctx, name);
  if (entity == nullptr) {
    // The parser takes a reference to an undeclared entity for a fault of validity only when
    // the document type has an external subset or parameter entities, where the declaration
    // might stand; it then leaves the reference out of the text. Those declarations are never
    // read, so the text would silently lose a piece ("1&x;.05" read as 1.05): the reference
    // ends the parse as it does in a document without them, with the parser's own words.
    const auto ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    const bool parser_refuses = ctxt->standalone == 1 || (ctxt->hasExternalSubset == 0 && ctxt->hasPErefs == 0);
    if (!parser_refuses) refuse(ctx, fmt::format("Entity '{}' not defined", text_of(name)));
    return nullptr;
  }
  if (entity->etype == XML_INTERNAL_PREDEFINED_ENTITY) return entity;
  ParseState& st = state_of(ctx);
  ++st.entity_references;
  st.entity_bytes += entity->length > 0 ? static_cast<std::size_t>(entity->length) : 0;
  if (st.entity_references > MAX_ENTITY_REFERENCES || st.entity_bytes > MAX_ENTITY_BYTES) {
    if (!st.over_bound) {
      st.over_bound = true;
      st.bound_line = xmlSAX2GetLineNumber(ctx);
      st.bound_column = xmlSAX2GetColumnNumber(ctx);
    }
    xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
    return nullptr;
  }
  // The replacement text is read as markup where the entity stands: its start tags are held
  // to the same bound as the file's, before the parser reads them (the text was charged above,
  // so the scans of one parse are bounded too).
  if (entity->content != nullptr && !detail::scan_entity_text(text_of(entity->content))) {
    refuse(ctx, detail::too_many_attributes_reason());
    return nullptr;
  }
  return entity;
}

// Nothing outside the file is ever loaded: no external subset, no external entity.
xmlParserInputPtr no_external_input(void*, const xmlChar*, const xmlChar*) { return nullptr; }

// Attributes declared with a default are added to every start tag of their element, each
// compared with those already there: declarations count against the same bound as the
// attributes written in a tag, before any start tag pays for them.
void bounded_attribute_declaration(void* ctx, const xmlChar* element, const xmlChar* name, int type, int def,
                                   const xmlChar* default_value, xmlEnumerationPtr tree) {
  ParseState& st = state_of(ctx);
  if (++st.declared_attributes[std::string(text_of(element))] > MAX_ATTRIBUTES) {
    xmlFreeEnumeration(tree);
    refuse(ctx, detail::too_many_attributes_reason());
    return;
  }
  xmlSAX2AttributeDecl(ctx, element, name, type, def, default_value, tree);
}

}  // namespace

// Keeps the first error for the exception's text instead of printing it.
void detail::keep_first_error(void* ctx, xmlErrorPtr error) {
  if (error == nullptr || error->level < XML_ERR_ERROR) return;
  ParseState& st = state_of(ctx);
  if (st.failed) return;
  st.failed = true;
  st.error_line = error->line;
  st.error_column = error->int2;
  std::string_view message = text_of(reinterpret_cast<const xmlChar*>(error->message));
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.remove_suffix(1);
  st.error_message = message;
}

namespace {

struct ContextDeleter {
  void operator()(xmlParserCtxtPtr c) const { xmlFreeParserCtxt(c); }
};

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(fmt::format("cannot read {}: {}", path, std::strerror(errno)));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error(fmt::format("cannot read {}: read error", path));
  return bytes;
}

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The encoding name of the file's XML declaration, or nothing when the file does not start
// with a declaration that names one (a byte-order mark or UTF-16 leaves the choice to the
// parser).
std::string_view declared_encoding(std::string_view bytes) {
  constexpr std::string_view OPEN = "<?xml";
  if (bytes.substr(0, OPEN.size()) != OPEN || bytes.size() <= OPEN.size() || !is_xml_space(bytes[OPEN.size()]))
    return {};
  const std::string_view declaration = bytes.substr(0, bytes.find("?>"));
  for (std::size_t at = declaration.find("encoding"); at != std::string_view::npos;
       at = declaration.find("encoding", at + 1)) {
    if (!is_xml_space(declaration[at - 1])) continue;
    std::size_t i = at + std::string_view("encoding").size();
    while (i < declaration.size() && is_xml_space(declaration[i])) ++i;
    if (i >= declaration.size() || declaration[i] != '=') continue;
    ++i;
    while (i < declaration.size() && is_xml_space(declaration[i])) ++i;
    if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\'')) continue;
    const std::size_t end = declaration.find(declaration[i], i + 1);
    if (end == std::string_view::npos) return {};
    return declaration.substr(i + 1, end - i - 1);
  }
  return {};
}

}  // namespace

// The encoding the file is read in, when it is not the one its declaration names. Windows
// tools write their Japanese code page under the label Shift_JIS: it adds characters that
// Shift_JIS lacks (髙, ①, ㈱ and the other vendor rows) and reads 0x5C and 0x7E as "\" and
// "~" where Shift_JIS has the yen sign and the overline. Read as Shift_JIS, such a file
// cannot be parsed at all, so every name of Shift_JIS is read as that code page, its superset.
const char* detail::encoding_to_read(std::string_view bytes) {
  const std::string_view declared = declared_encoding(bytes);
  for (std::string_view shift_jis : {"shift_jis", "shift-jis", "sjis", "ms_kanji", "csshiftjis"})
    if (iequals_ascii(declared, shift_jis)) return "CP932";
  return nullptr;
}

void detail::lock_down(xmlParserCtxtPtr ctxt, ParseState* state) {
  ctxt->_private = state;
  ctxt->sax->getEntity = bounded_entity;
  ctxt->sax->resolveEntity = no_external_input;
  ctxt->sax->attributeDecl = bounded_attribute_declaration;
  ctxt->sax->serror = keep_first_error;
}

std::string detail::too_many_attributes_reason() {
  return fmt::format("an element holds more than {} attributes", MAX_ATTRIBUTES);
}

bool detail::StartTagScanner::feed(std::string_view bytes) {
  if (over_) return false;
  if (!detected_ && !bytes.empty()) {
    detected_ = true;
    const auto b = [&](std::size_t i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0x100u; };
    if ((b(0) == 0xFE && b(1) == 0xFF) || (b(0) == 0 && b(1) == '<' && b(2) == 0 && b(3) == '?')) {
      utf16_ = big_endian_ = true;
    } else if ((b(0) == 0xFF && b(1) == 0xFE) || (b(0) == '<' && b(1) == 0 && b(2) == '?' && b(3) == 0)) {
      utf16_ = true;
    }
  }
  if (utf16_) {
    for (const char byte : bytes) {
      const auto u = static_cast<unsigned char>(byte);
      if (!have_half_) {
        half_ = u;
        have_half_ = true;
        continue;
      }
      have_half_ = false;
      step(big_endian_ ? (unsigned{half_} << 8 | u) : (unsigned{u} << 8 | half_));
      if (over_) return false;
    }
    return true;
  }
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p < end) {
    skip(p, end);
    if (p == end) break;
    step(static_cast<unsigned char>(*p++));
    if (over_) return false;
  }
  return true;
}

namespace {

// The bytes that may change the scanner's state inside a start tag, and inside an end tag.
constexpr std::array<bool, 256> bytes_of(std::string_view special) {
  std::array<bool, 256> table{};
  for (const char c : special) table[static_cast<unsigned char>(c)] = true;
  return table;
}
constexpr std::array<bool, 256> START_TAG_BYTES = bytes_of("=\"'>\n");
constexpr std::array<bool, 256> END_TAG_BYTES = bytes_of(">\n");

}  // namespace

// Passes over text, quoted values and the names in tags at once, up to the next byte that may
// change the state: most of a file's bytes are read here, not one by one through step.
void detail::StartTagScanner::skip(const char*& p, const char* end) {
  const char* stop;
  if (state_ == State::TEXT) {
    stop = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
  } else if (state_ == State::START_QUOTE || state_ == State::DOCTYPE_QUOTE) {
    stop = static_cast<const char*>(std::memchr(p, static_cast<int>(quote_), static_cast<std::size_t>(end - p)));
  } else if (state_ == State::START_TAG || state_ == State::END_TAG) {
    const std::array<bool, 256>& special = state_ == State::START_TAG ? START_TAG_BYTES : END_TAG_BYTES;
    stop = p;
    while (stop < end && !special[static_cast<unsigned char>(*stop)]) ++stop;
  } else {
    return;
  }
  if (stop == nullptr) stop = end;
  if (stop == p) return;
  // A tag's names stop at a line feed; text and values may hold many.
  const auto lines = state_ == State::START_TAG || state_ == State::END_TAG ? 0 : std::count(p, stop, '\n');
  if (lines == 0) {
    column_ += static_cast<int>(stop - p);
  } else {
    line_ += static_cast<int>(lines);
    const auto* last = static_cast<const char*>(::memrchr(p, '\n', static_cast<std::size_t>(stop - p)));
    column_ = static_cast<int>(stop - last - 1);
  }
  prev3_ = prev2_ = 0;
  prev1_ = static_cast<unsigned char>(stop[-1]);
  since_enter_ += static_cast<std::size_t>(stop - p);
  p = stop;
}

void detail::StartTagScanner::step(unsigned c) {
  const unsigned p1 = prev1_, p2 = prev2_, p3 = prev3_;
  prev3_ = p2;
  prev2_ = p1;
  prev1_ = c;
  ++since_enter_;
  if (c == '\n') {
    ++line_;
    column_ = 0;
  } else {
    ++column_;
  }
  switch (state_) {
    case State::TEXT:
      if (c == '<') {
        state_ = State::OPEN;
        tag_line_ = line_;
        tag_column_ = column_;
      }
      break;
    case State::OPEN:
      if (c == '!') {
        state_ = State::BANG;
      } else if (c == '?') {
        state_ = State::PI;
        since_enter_ = 0;
      } else if (c == '/') {
        state_ = State::END_TAG;
      } else {
        state_ = State::START_TAG;
        attributes_ = 0;
        start_tag(c);
      }
      break;
    case State::BANG:
      if (c == '-') {
        state_ = State::BANG_DASH;
      } else if (c == '[') {
        state_ = State::CDATA;
        since_enter_ = 0;
      } else {
        state_ = State::DOCTYPE;
        in_subset_ = false;
        doctype(c, p1, p2, p3);
      }
      break;
    case State::BANG_DASH:
      state_ = c == '-' ? State::COMMENT : State::TEXT;
      since_enter_ = 0;
      break;
    case State::START_TAG:
      start_tag(c);
      break;
    case State::START_QUOTE:
      if (c == quote_) state_ = State::START_TAG;
      break;
    case State::END_TAG:
      if (c == '>') state_ = State::TEXT;
      break;
    case State::COMMENT:
      if (c == '>' && p1 == '-' && p2 == '-' && since_enter_ >= 3) state_ = State::TEXT;
      break;
    case State::CDATA:  // "<![" then "CDATA[" and the section's "]]>"
      if (c == '>' && p1 == ']' && p2 == ']' && since_enter_ >= 9) state_ = State::TEXT;
      break;
    case State::PI:
      if (c == '>' && p1 == '?' && since_enter_ >= 2) state_ = State::TEXT;
      break;
    case State::DOCTYPE:
      doctype(c, p1, p2, p3);
      break;
    case State::DOCTYPE_QUOTE:
      if (c == quote_) state_ = State::DOCTYPE;
      break;
    case State::DOCTYPE_COMMENT:
      if (c == '>' && p1 == '-' && p2 == '-' && since_enter_ >= 3) state_ = State::DOCTYPE;
      break;
    case State::DOCTYPE_PI:
      if (c == '>' && p1 == '?' && since_enter_ >= 2) state_ = State::DOCTYPE;
      break;
  }
}

void detail::StartTagScanner::start_tag(unsigned c) {
  if (c == '"' || c == '\'') {
    quote_ = c;
    state_ = State::START_QUOTE;
  } else if (c == '>') {
    state_ = State::TEXT;
  } else if (c == '=' && ++attributes_ > MAX_ATTRIBUTES) {
    over_ = true;
  }
}

// The document type: its quoted literals, and in its internal subset comments and processing
// instructions, may hold any character; it ends at the first ">" outside all of them.
void detail::StartTagScanner::doctype(unsigned c, unsigned p1, unsigned p2, unsigned p3) {
  if (c == '"' || c == '\'') {
    quote_ = c;
    state_ = State::DOCTYPE_QUOTE;
  } else if (!in_subset_) {
    if (c == '[') in_subset_ = true;
    else if (c == '>') state_ = State::TEXT;
  } else if (c == ']') {
    in_subset_ = false;
  } else if (c == '-' && p1 == '-' && p2 == '!' && p3 == '<') {
    state_ = State::DOCTYPE_COMMENT;
    since_enter_ = 0;
  } else if (c == '?' && p1 == '<') {
    state_ = State::DOCTYPE_PI;
    since_enter_ = 0;
  }
}

bool detail::scan_entity_text(std::string_view text) {
  if (text.find('<') == std::string_view::npos) return true;
  StartTagScanner scanner;
  return scanner.feed(text);
}

void detail::throw_if_failed(const std::string& path, const ParseState& st, bool well_formed) {
  if (st.over_bound)
    throw ParseError(path, st.bound_line, st.bound_column,
                     fmt::format("entity expansion exceeds {} bytes or {} references", MAX_ENTITY_BYTES,
                                 MAX_ENTITY_REFERENCES));
  if (!well_formed) {
    if (st.failed) throw ParseError(path, st.error_line, st.error_column, st.error_message);
    throw ParseError(path, 0, 0, "the document is not well formed");
  }
}

namespace {

// libxml2 2.9 reads a chunk parsed in a node's context in the encoding the document
// declared, though an entity's replacement text is held in UTF-8 already: the declaration is
// set aside while a chunk is parsed.
class EncodingSetAside {
 public:
  explicit EncodingSetAside(xmlDoc* doc) : doc_(doc), encoding_(doc->encoding) { doc_->encoding = nullptr; }
  ~EncodingSetAside() { doc_->encoding = encoding_; }
  EncodingSetAside(const EncodingSetAside&) = delete;
  EncodingSetAside& operator=(const EncodingSetAside&) = delete;

 private:
  xmlDoc* doc_;
  const xmlChar* encoding_;
};

// The next node in document order once `node`'s subtree is done; nullptr past `root`.
xmlNode* after_subtree(xmlNode* node, const xmlNode* root) {
  while (node != root && node->next == nullptr) node = node->parent;
  return node == root ? nullptr : node->next;
}

}  // namespace

ParseError::ParseError(const std::string& path, int line, int column, const std::string& reason)
    : std::runtime_error(fmt::format("cannot parse {}: line {}, column {}: {}", path, line, column, reason)),
      line_(line),
      column_(column) {}

std::unique_ptr<Document> Document::parse_file(const std::string& path) {
  // The bytes are read here rather than by the parser so that a compressed file is never
  // inflated behind our back.
  const std::string bytes = read_bytes(path);
  if (bytes.size() > static_cast<std::size_t>(INT_MAX))
    throw ParseError(path, 0, 0, "the file is larger than the parser can take");

  // The parser would pay for a start tag's attributes before any callback could stop it.
  detail::StartTagScanner scanner;
  if (!scanner.feed(bytes))
    throw ParseError(path, scanner.line(), scanner.column(), detail::too_many_attributes_reason());

  std::unique_ptr<xmlParserCtxt, ContextDeleter> ctxt(xmlNewParserCtxt());
  if (!ctxt) throw std::runtime_error(fmt::format("cannot parse {}: out of memory", path));
  ParseState st;
  detail::lock_down(ctxt.get(), &st);
  xmlDoc* doc = xmlCtxtReadMemory(ctxt.get(), bytes.data(), static_cast<int>(bytes.size()), path.c_str(),
                                  detail::encoding_to_read(bytes), detail::PARSE_OPTIONS);
  const bool well_formed = doc != nullptr && ctxt->wellFormed;
  if (st.over_bound || !well_formed) {
    if (doc != nullptr) xmlFreeDoc(doc);
    detail::throw_if_failed(path, st, well_formed);
  }
  if (xmlDocGetRootElement(doc) == nullptr) {
    xmlFreeDoc(doc);
    throw ParseError(path, 0, 0, "the document has no root element");
  }
  std::unique_ptr<Document> document(new Document(doc, path));
  document->expand_internal_entities();
  return document;
}

void Document::expand_internal_entities() {
  const xmlDtd* subset = doc_->intSubset;
  if (subset == nullptr || subset->entities == nullptr ||
      xmlHashSize(static_cast<xmlHashTablePtr>(subset->entities)) == 0)
    return;
  // The same locks as the whole parse, for the chunk that stands in for each reference.
  constexpr int CHUNK_OPTIONS = XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_BIG_LINES | XML_PARSE_NOBLANKS |
                                XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  xmlNode* const root = xmlDocGetRootElement(doc_);
  std::size_t references = 0;
  xmlNode* node = root;
  while (node != nullptr) {
    if (node->type == XML_ELEMENT_NODE && node->children != nullptr) {
      node = node->children;
      continue;
    }
    const xmlEntity* entity = node->type == XML_ENTITY_REF_NODE ? xmlGetDocEntity(doc_, node->name) : nullptr;
    // Only internal entities: an external one is never loaded, and its reference stays
    // where no query looks.
    if (entity == nullptr || entity->etype != XML_INTERNAL_GENERAL_ENTITY || entity->content == nullptr) {
      node = after_subtree(node, root);
      continue;
    }
    xmlNode* const parent = node->parent;
    const int line = static_cast<int>(xmlGetLineNo(parent));
    expanded_bytes_ += entity->length > 0 ? static_cast<std::size_t>(entity->length) : 0;
    if (++references > MAX_ENTITY_REFERENCES || expanded_bytes_ > MAX_ENTITY_BYTES)
      throw ParseError(path_, line, 0,
                       fmt::format("entity expansion exceeds {} bytes or {} references", MAX_ENTITY_BYTES,
                                   MAX_ENTITY_REFERENCES));
    xmlNode* list = nullptr;
    xmlParserErrors parsed;
    {
      const EncodingSetAside set_aside(doc_);
      parsed = xmlParseInNodeContext(parent, reinterpret_cast<const char*>(entity->content), entity->length,
                                     CHUNK_OPTIONS, &list);
    }
    if (parsed != XML_ERR_OK) {
      xmlFreeNodeList(list);
      const xmlError* error = xmlGetLastError();
      std::string_view reason = error != nullptr ? text_of(reinterpret_cast<const xmlChar*>(error->message)) : "";
      while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.remove_suffix(1);
      throw ParseError(path_, line, 0, fmt::format("entity {} cannot stand here: {}", text_of(node->name), reason));
    }
    // The chunk takes the reference's place; the walk goes on with its first node, so that
    // the references it holds are expanded in turn.
    xmlNode* const before = node->prev;
    while (list != nullptr) {
      xmlNode* const next = list->next;
      list->next = nullptr;
      if (next != nullptr) next->prev = nullptr;
      xmlAddPrevSibling(node, list);
      list = next;
    }
    xmlUnlinkNode(node);
    xmlFreeNode(node);
    xmlNode* const resume = before != nullptr ? before->next : parent->children;
    node = resume != nullptr ? resume : after_subtree(parent, root);
  }
}

Document::~Document() { xmlFreeDoc(doc_); }

const xmlNode* Document::root() const { return xmlDocGetRootElement(doc_); }

std::optional<std::string> Document::attribute(const xmlNode* element, std::string_view name) const {
  const xmlAttr* attr = element->properties;
  while (attr != nullptr && (attr->ns != nullptr || text_of(attr->name) != name)) attr = attr->next;
  if (attr == nullptr) return std::nullopt;

  const xmlNode* first = attr->children;
  if (first == nullptr) return std::string();
  if (first->next == nullptr && first->type == XML_TEXT_NODE) return std::string(text_of(first->content));

  // A value with entity references: the attribute's own texts, and the node lists of the
  // entities it refers to, walked with an explicit stack. Text that comes out of entities is
  // charged to the document, so that many references to a large entity cannot exhaust memory.
  std::string value;
  std::vector<const xmlNode*> lists{first};
  while (!lists.empty()) {
    const xmlNode* node = lists.back();
    if (node == nullptr) {
      lists.pop_back();
      continue;
    }
    lists.back() = node->next;
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
      const std::string_view text = text_of(node->content);
      if (lists.size() > 1) {
        expanded_bytes_ += text.size();
        if (expanded_bytes_ > MAX_ENTITY_BYTES)
          throw ParseError(path_, static_cast<int>(xmlGetLineNo(element)), 0,
                           fmt::format("entity expansion exceeds {} bytes", MAX_ENTITY_BYTES));
      }
      value += text;
    } else if (node->type == XML_ENTITY_REF_NODE) {
      const xmlEntity* entity = xmlGetDocEntity(doc_, node->name);
      if (entity == nullptr) continue;
      if (lists.size() > MAX_ENTITY_DEPTH)
        throw ParseError(path_, static_cast<int>(xmlGetLineNo(element)), 0, "entities nest too deep");
      lists.push_back(entity->children);
    }
  }
  return value;
}

bool is_element(const xmlNode* node, std::string_view local_name) {
  return node != nullptr && node->type == XML_ELEMENT_NODE && node->ns != nullptr &&
         text_of(node->ns->href) == NAMESPACE && text_of(node->name) == local_name;
}

std::vector<const xmlNode*> children(const xmlNode* parent, std::string_view local_name) {
  std::vector<const xmlNode*> out;
  for (const xmlNode* c = parent->children; c != nullptr; c = c->next)
    if (is_element(c, local_name)) out.push_back(c);
  return out;
}

const xmlNode* first_descendant(const xmlNode* ancestor, std::string_view local_name) {
  const xmlNode* node = ancestor->children;
  while (node != nullptr) {
    if (is_element(node, local_name)) return node;
    // Only elements are entered: an entity reference's children are the entity itself,
    // whose parent is not this node.
    if (node->type == XML_ELEMENT_NODE && node->children != nullptr) {
      node = node->children;
      continue;
    }
    while (node->next == nullptr) {
      node = node->parent;
      if (node == ancestor || node == nullptr) return nullptr;
    }
    node = node->next;
  }
  return nullptr;
}

}  // namespace zn::land_xml

#include "xlsx/xml_stream.hpp"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include <fmt/format.h>

namespace zn::xlsx_detail {

namespace {

constexpr char NS_SEP = '\x01';
constexpr std::size_t CHUNK = 1 << 20;

}  // namespace

struct XmlStreamAccess {
  static void stop_with(XmlHandler& h, std::string message) {
    if (h.error_.empty() && !h.exception_) h.error_ = std::move(message);
    XML_StopParser(static_cast<XML_Parser>(h.parser_), XML_FALSE);
  }
  static void stop_with(XmlHandler& h, std::exception_ptr e) {
    if (h.error_.empty() && !h.exception_) h.exception_ = std::move(e);
    XML_StopParser(static_cast<XML_Parser>(h.parser_), XML_FALSE);
  }
  static bool stopped(const XmlHandler& h) { return !h.error_.empty() || h.exception_; }
  static void bind(XmlHandler& h, XML_Parser p) { h.parser_ = p; }
  static const std::string& error(const XmlHandler& h) { return h.error_; }
  static XlsxReadError::Kind error_kind(const XmlHandler& h) { return h.error_kind_; }
  static const std::exception_ptr& exception(const XmlHandler& h) { return h.exception_; }

  // Expat is C: nothing may unwind through it, so a throw is carried across and rethrown.
  static void XMLCALL on_start(void* ud, const XML_Char* name, const XML_Char** attrs) {
    auto& h = *static_cast<XmlHandler*>(ud);
    if (stopped(h)) return;
    if (++h.depth_ > MAX_XML_DEPTH)
      return h.fail(fmt::format("elements nest more than {} levels deep", MAX_XML_DEPTH),
                    XlsxReadError::Kind::TOO_LARGE);
    try {
      h.start(local_name(name), attrs);
    } catch (...) {
      stop_with(h, std::current_exception());
    }
  }
  static void XMLCALL on_end(void* ud, const XML_Char* name) {
    auto& h = *static_cast<XmlHandler*>(ud);
    if (stopped(h)) return;
    --h.depth_;
    try {
      h.end(local_name(name));
    } catch (...) {
      stop_with(h, std::current_exception());
    }
  }
  static void XMLCALL on_text(void* ud, const XML_Char* s, int len) {
    auto& h = *static_cast<XmlHandler*>(ud);
    if (stopped(h)) return;
    try {
      h.text(std::string_view(s, static_cast<std::size_t>(len)));
    } catch (...) {
      stop_with(h, std::current_exception());
    }
  }
  // Workbook parts never carry a document type; refusing one keeps entity expansion and
  // external references out of the reader altogether.
  static void XMLCALL on_doctype(void* ud, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    stop_with(*static_cast<XmlHandler*>(ud), std::string("a document type declaration is not allowed"));
  }
};

void XmlHandler::fail(std::string message, XlsxReadError::Kind kind) {
  if (error_.empty()) error_kind_ = kind;
  XmlStreamAccess::stop_with(*this, std::move(message));
}

void XmlHandler::want_text(bool on) {
  XML_SetCharacterDataHandler(static_cast<XML_Parser>(parser_), on ? XmlStreamAccess::on_text : nullptr);
}

std::string_view local_name(const char* name) {
  const char* sep = std::strrchr(name, NS_SEP);
  if (!sep) sep = std::strrchr(name, ':');
  return sep ? std::string_view(sep + 1) : std::string_view(name);
}

const char* find_attribute(const char** attrs, std::string_view local) {
  for (const char** a = attrs; *a; a += 2)
    if (local_name(a[0]) == local) return a[1];
  return nullptr;
}

void parse_part(const ZipArchive& archive, const std::string& part, XmlHandler& handler, XmlNames names) {
  using Kind = XlsxReadError::Kind;
  ZipEntryStream in = archive.open(part);
  std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(
      names == XmlNames::RESOLVED ? XML_ParserCreateNS(nullptr, NS_SEP) : XML_ParserCreate(nullptr), XML_ParserFree);
  if (!parser) throw std::bad_alloc();
  XML_Parser p = parser.get();
  XmlStreamAccess::bind(handler, p);
  XML_SetUserData(p, &handler);
  XML_SetElementHandler(p, XmlStreamAccess::on_start, XmlStreamAccess::on_end);
  XML_SetCharacterDataHandler(p, XmlStreamAccess::on_text);
  XML_SetStartDoctypeDeclHandler(p, XmlStreamAccess::on_doctype);

  // Small parts get a small buffer; the declared size is only a hint here (read() bounds it).
  const std::size_t chunk = static_cast<std::size_t>(std::clamp<std::uint64_t>(in.declared_size() + 1, 4096, CHUNK));
  for (;;) {
    void* buf = XML_GetBuffer(p, static_cast<int>(chunk));
    if (!buf) throw std::bad_alloc();
    std::size_t n = in.read(static_cast<char*>(buf), chunk);
    bool last = n == 0;
    XML_Status status = XML_ParseBuffer(p, static_cast<int>(n), last);
    if (const auto& e = XmlStreamAccess::exception(handler)) std::rethrow_exception(e);
    if (!XmlStreamAccess::error(handler).empty())
      throw XlsxReadError(XmlStreamAccess::error_kind(handler), fmt::format("{}: {}: {} (line {})", archive.label(), part,
                                                     XmlStreamAccess::error(handler),
                                                     XML_GetCurrentLineNumber(p)));
    if (status != XML_STATUS_OK)
      throw XlsxReadError(Kind::DAMAGED,
                          fmt::format("{}: {} is not well-formed XML: {} at line {}, column {}", archive.label(), part,
                                      XML_ErrorString(XML_GetErrorCode(p)), XML_GetCurrentLineNumber(p),
                                      XML_GetCurrentColumnNumber(p)));
    if (last) break;
  }
}

}  // namespace zn::xlsx_detail

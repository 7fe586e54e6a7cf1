// Streams one workbook part through the XML parser into a handler, chunk by chunk, so that
// a sheet of any size is read without holding its text or a document tree in memory.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "xlsx/zip_archive.hpp"

namespace zn::xlsx_detail {

// No workbook part nests elements deeper than a dozen levels (a sheet: worksheet, sheetData,
// row, c, is, r, t); parsing stops with a TOO_LARGE fault past this depth, before the
// parser's element stack can grow with a hostile file.
inline constexpr int MAX_XML_DEPTH = 64;

// Element and attribute names arrive namespace-resolved; handlers look at local names only,
// because workbooks use both the transitional and the strict namespaces and any prefix.
class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  // attrs: name, value, name, value, ..., nullptr (names namespace-resolved as well).
  virtual void start(std::string_view local, const char** attrs) = 0;
  virtual void end(std::string_view local) = 0;
  virtual void text(std::string_view) {}

  // Text is delivered only while wanted: most of a sheet's characters are never looked at.
  void want_text(bool on);

 protected:
  // Stops the parse; the reader then throws XlsxReadError of that kind with this text.
  void fail(std::string message, XlsxReadError::Kind kind = XlsxReadError::Kind::DAMAGED);

 private:
  friend struct XmlStreamAccess;
  void* parser_ = nullptr;
  std::string error_;
  XlsxReadError::Kind error_kind_ = XlsxReadError::Kind::DAMAGED;
  std::exception_ptr exception_;
  int depth_ = 0;
};

// The local part of a name ("uri<sep>local", "prefix:local" or a plain name).
std::string_view local_name(const char* name);
// The value of the attribute with that local name, or nullptr.
const char* find_attribute(const char** attrs, std::string_view local);

// How names reach the handler. RESOLVED checks every prefix against its declaration and is
// what the small parts use (they need the namespace of r:id). PREFIXED leaves names as
// written, which the large parts (sheet, shared strings) use for speed: there only local
// names matter.
enum class XmlNames { RESOLVED, PREFIXED };

// Parses the named part of the archive into the handler; throws XlsxReadError on a part
// that is missing, damaged, not well-formed XML, or rejected by the handler.
void parse_part(const ZipArchive& archive, const std::string& part, XmlHandler& handler,
                XmlNames names = XmlNames::RESOLVED);

}  // namespace zn::xlsx_detail

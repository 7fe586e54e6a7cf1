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
  bool wants_text() const { return text_wanted_; }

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
  bool text_wanted_ = true;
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

// The large parts (a sheet, the shared strings) are most of a workbook's reading time, and a
// general parser spends it on what these parts never hold. This scanner reads the part in
// the PREFIXED way and hands the handler exactly the calls parse_part would, at several
// times its speed, for the plain XML every writer produces: UTF-8, elements, attributes,
// text, the predefined entities and character references, comments and the XML
// declaration. On anything else (another encoding, a document type, CDATA, processing
// instructions, names beyond ASCII, any well-formedness fault) and whenever the handler
// fails, it stops and returns false without a fault: the caller then reads the part again
// with parse_part on a fresh handler, so every fault and its message come from one place.
// Exceptions the handler throws pass through.
bool parse_part_fast(const ZipArchive& archive, const std::string& part, XmlHandler& handler);

// The same over bytes in memory, for tests: the part's text in `xml`.
bool parse_xml_fast(std::string_view xml, XmlHandler& handler);

}  // namespace zn::xlsx_detail

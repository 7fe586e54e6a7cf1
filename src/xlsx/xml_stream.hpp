// Streams one workbook part through the XML parser into a handler, chunk by chunk, so that
// a sheet of any size is read without holding its text or a document tree in memory.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "xlsx/zip_archive.hpp"

namespace zn::xlsx_detail {

// Element and attribute names arrive namespace-resolved; handlers look at local names only,
// because workbooks use both the transitional and the strict namespaces and any prefix.
class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  // attrs: name, value, name, value, ..., nullptr (names namespace-resolved as well).
  virtual void start(std::string_view local, const char** attrs) = 0;
  virtual void end(std::string_view local) = 0;
  virtual void text(std::string_view) {}

 protected:
  // Stops the parse; the reader then throws XlsxReadError(DAMAGED) with this text.
  void fail(std::string message);

 private:
  friend struct XmlStreamAccess;
  void* parser_ = nullptr;
  std::string error_;
  std::exception_ptr exception_;
};

// The local part of a resolved name ("uri<sep>local" or a plain name).
std::string_view local_name(const char* name);
// The value of the attribute with that local name, or nullptr.
const char* find_attribute(const char** attrs, std::string_view local);

// Parses the named part of the archive into the handler; throws XlsxReadError on a part
// that is missing, damaged, not well-formed XML, or rejected by the handler.
void parse_part(const ZipArchive& archive, const std::string& part, XmlHandler& handler);

}  // namespace zn::xlsx_detail

// The one exception of the workbook reader. Every fault of the file itself (missing,
// unreadable, not a workbook, damaged, oversized) ends the reading with it; its text says
// what was wrong and where, for the diagnostic report of the run.
#pragma once

#include <stdexcept>
#include <string>

namespace zn {

class XlsxReadError : public std::runtime_error {
 public:
  enum class Kind {
    FILE_NOT_FOUND,  // nothing at the path (callers may treat this apart from the rest)
    UNREADABLE,      // the file exists but cannot be opened or read
    NOT_A_WORKBOOK,  // not a zip archive, or a zip archive without a workbook in it
    DAMAGED,         // a workbook whose parts are broken or malformed
    TOO_LARGE,       // a part or the sheet exceeds the reader's bounds
  };
  XlsxReadError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

}  // namespace zn

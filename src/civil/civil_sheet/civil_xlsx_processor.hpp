// The processor of one civil Excel workbook: its first sheet lists the rows of DF_CIVIL under
// the table's column names. open_file checks the path and reads the sheet into df_civil;
// convert checks every value, marks the faulty rows and, when nothing was found, hands the
// table to the civil builder.
#pragma once

#include "civil/civil_file_processor.hpp"
#include "shared/table.hpp"

namespace zn {

class CivilXlsxProcessor : public CivilFileProcessor {
 public:
  using CivilFileProcessor::CivilFileProcessor;

  // Records and throws CivilXlsxReadError for a path fault (under the empty file name), a
  // missing required column or a sheet without data rows (under the file name). A file that
  // passes the path checks but is no readable workbook throws XlsxReadError, recording nothing.
  void open_file() override;

  // Runs the value checks once and hands df_civil over: unchanged but for its ErrorCode column
  // when the register holds a fault, else through the civil builder with the XML. Throws
  // std::logic_error when open_file has not prepared the table.
  CivilConvertResult convert() override;

  // DF_CIVIL as open_file prepared it: every cell text.
  civil::CivilTable df_civil;

 private:
  bool opened_ = false;
};

}  // namespace zn

/*
 * Implements both CivilXlsxProcessor overrides; open_file and convert each throw std::logic_error,
 * so no workbook is read or converted.
 */
#include "civil/excel/civil_xlsx_processor.hpp"

#include <stdexcept>

namespace zn {

void CivilXlsxProcessor::open_file() { throw std::logic_error("the civil Excel reader is not available yet"); }

CivilConvertResult CivilXlsxProcessor::convert() { throw std::logic_error("the civil Excel reader is not available yet"); }

}  // namespace zn

/*
 * Checks the factory that builds one file processor per input file type. IFC processors share the
 * register passed in, other types get a fresh one, and an unrecognised type name throws. It also
 * checks that the applicable year-month is cut from the version text.
 */
#include "file_processor.hpp"

#include <gtest/gtest.h>

#include "file_processor_factory.hpp"
#include "ifc/ifc_file_processor.hpp"
#include "shared/error_register.hpp"
#include "shared/util.hpp"

namespace zn {
namespace {

auto table() { return std::make_shared<const CodedataTable>(); }

TEST(FileProcessorFactory, IfcProcessorsShareTheRunsRegister) {
  auto reg = std::make_shared<DICT_ERROR>();
  std::vector<std::unique_ptr<FileProcessor>> ps;
  for (const char* path : {"a.ifc", "b.ifc", "c.ifc"})
    ps.push_back(FileProcessorFactory::get_file_processor("IFC", "202501_01", path, table(), reg));
  EXPECT_NE(dynamic_cast<IfcFileProcessor*>(ps[0].get()), nullptr);
  add_to_error_dict(*ps[1]->error_dict, "ED3001-1", "b.ifc");
  EXPECT_TRUE(reg->contains("b.ifc"));
  EXPECT_TRUE(ps[0]->error_dict->contains("b.ifc"));
  EXPECT_TRUE(ps[2]->error_dict->contains("b.ifc"));
  EXPECT_EQ(ps[1]->input_path, "b.ifc");
}

TEST(FileProcessorFactory, CivilProcessorsStartWithARegisterOfTheirOwn) {
  auto reg = std::make_shared<DICT_ERROR>();
  add_to_error_dict(*reg, "ED3001-1", "x.ifc");
  for (const char* type : {"J-LandXML", "Excel"}) {
    auto p = FileProcessorFactory::get_file_processor(type, "202501_01", "m.xml", table(), reg);
    EXPECT_TRUE(p->error_dict->empty()) << type;
    EXPECT_NE(p->error_dict, reg);
  }
}

TEST(FileProcessorFactory, UnknownTypeIsAValueError) {
  try {
    // Type names are matched case-sensitively, so lower-case ifc is not the IFC type. The message
    // names the rejected text.
    FileProcessorFactory::get_file_processor("ifc", "202501_01", "a.ifc", table());
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "ifc は未定義のクラスタイプです。");
  }
}

TEST(FileProcessor, ApplicableYearMonthIsTheVersionBeforeItsFirstUnderscore) {
  FileProcessor a("202501_01", "a.ifc", table());
  FileProcessor b("202501", "a.ifc", table());
  FileProcessor c("2025_01_02", "a.ifc", table());
  EXPECT_EQ(a.applicable_ym(), "202501");
  EXPECT_EQ(b.applicable_ym(), "202501");
  // Only the text before the first underscore is kept, so 2025_01_02 gives 2025. A version with no
  // underscore is returned whole.
  EXPECT_EQ(c.applicable_ym(), "2025");
  EXPECT_TRUE(a.error_dict->empty());
}

}  // namespace
}  // namespace zn

// Faults in the file: each is a StepError that says what and where, never a crash.
#include <gtest/gtest.h>

#include <string>

#include "ifc/step/step.hpp"
#include "step_fixture.hpp"

namespace zn::step {
namespace {

using test::model;
using test::open_model;

struct FaultCase {
  std::string text;
  uint32_t line;
  uint32_t column;
  const char* what;
};

TEST(StepFaults, OpenFailsWithWhatAndWhere) {
  const std::string good = model("#1=IFCWALL('a;b',$);");
  const FaultCase cases[] = {
      {"hello world", 1, 1, "not a STEP file"},
      {"", 1, 1, "not a STEP file"},
      {"ISO-10303-21;\nDATA;\nENDSEC;\n", 2, 1, "expected HEADER"},
      {"ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','','');\nENDSEC;\n",
       5, 8, "no FILE_SCHEMA"},
      {"ISO-10303-21;\nHEADER;\nFILE_SCHEMA(('IFC4'));\nENDSEC;\n", 4, 8, "no FILE_DESCRIPTION"},
      {"ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','','');\n"
       "FILE_SCHEMA((", 5, 12, "list without"},
      {"ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','','');\n"
       "FILE_SCHEMA(('IFC4'));\nENDSEC;\n", 7, 1, "no DATA section"},
      {"ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','','');\n"
       "FILE_SCHEMA(());\nENDSEC;\n", 5, 1, "names no schema"},
      {good.substr(0, good.find("b',$)")), 8, 12, "unterminated string"},              // truncated
      {good.substr(0, good.rfind(";\nENDSEC") - 1), 8, 1, "without its closing ';'"},    // truncated
      {good.substr(0, good.find("END-ISO")), 10, 1, "no END-ISO-10303-21"},             // truncated
      {model("#1=IFCWALL('a',$);\n#2=IFCWALL(\x01);"), 9, 12, "control byte"},
      {model("#1=IFCWALL('a',\xff);"), 8, 16, "outside ASCII"},
      {model("#1=IFCWALL();\n@@@"), 9, 1, "expected an instance"},
      {model("#1=IFCWALL();\n#1=IFCWALL();"), 9, 1, "#1 stands twice"},
      {model("#1=IFCWALL() /* open"), 8, 14, "unterminated comment"},
      {model("#=IFCWALL();"), 8, 1, "without an instance id"},
      {model("#1 IFCWALL();"), 8, 4, "expected '='"},
      {model("#1=IFCWALL;"), 8, 4, "expected '('"},
      {model("#99999999999=IFCWALL();"), 8, 1, "out of range"},
  };
  for (const FaultCase& c : cases) {
    try {
      File::from_bytes(c.text);
      ADD_FAILURE() << "opened: " << c.text;
    } catch (const StepError& e) {
      EXPECT_EQ(e.line(), c.line) << e.what();
      EXPECT_EQ(e.column(), c.column) << e.what();
      EXPECT_NE(e.message().find(c.what), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(std::string("line ") + std::to_string(c.line)), std::string::npos);
    }
  }
}

TEST(StepFaults, MissingFileIsATypedError) {
  try {
    File f("/nonexistent/model.ifc");
    FAIL();
  } catch (const StepError& e) {
    EXPECT_EQ(e.line(), 0u);
    EXPECT_NE(std::string(e.what()).find("/nonexistent/model.ifc"), std::string::npos);
  }
}

// A malformed value is found when it is decoded, and the fault points at it.
TEST(StepFaults, MalformedValuesFailWhenDecoded) {
  const std::pair<const char*, uint32_t> cases[] = {
      {"#1=IFCWALL('a',@@,$);", 16},  {"#1=IFCWALL('a',(1,,2),$);", 19}, {"#1=IFCWALL('a',.X,$);", 16},
      {"#1=IFCWALL('a',IFCLABEL 'x',$);", 16}, {"#1=IFCWALL('a',-,$);", 16}, {"#1=IFCWALL('a',1 2,$);", 18},
      {"#1=IFCWALL('a',\"9\",$);", 16},
  };
  for (const auto& [text, column] : cases) {
    File f = open_model(text);
    EXPECT_EQ(f[0].attribute(0).as_string(), "a");
    try {
      f.validate();
      ADD_FAILURE() << text;
    } catch (const StepError& e) {
      EXPECT_EQ(e.line(), 8u) << text;
      EXPECT_EQ(e.column(), column) << text << ": " << e.what();
    }
  }
  EXPECT_THROW(open_model("#1=IFCWALL('a',(1,2;")[0].attribute(1), StepError);  // unclosed list
  File big = open_model("#1=IFCWALL(99999999999999999999);");
  EXPECT_THROW(big[0].attribute(0).as_integer(), StepError);
  File deep = open_model("#1=IFCWALL(" + std::string(500, '(') + std::string(500, ')') + ");");
  EXPECT_THROW(deep.validate(), StepError);
  File nested = open_model("#1=IFCWALL(" + std::string(200, 'A') + ");");
  EXPECT_THROW(nested[0].attribute(0), StepError);
}

// A reference to an id no instance has opens, is left out of the inverse index, and fails when
// dereferenced, pointing at the reference.
TEST(StepFaults, DanglingReferenceFailsWhenDereferenced) {
  File f = open_model("#1=IFCWALL('a');\n#2=IFCRELAGGREGATES('r',$,$,$,#1,(#1,#77));");
  Value related = f.by_id(2).attribute("RelatedObjects");
  EXPECT_EQ(related[0].as_instance().id(), 1u);
  EXPECT_EQ(related[1].reference_id(), 77u);
  try {
    related[1].as_instance();
    FAIL();
  } catch (const StepError& e) {
    EXPECT_EQ(e.line(), 9u);
    EXPECT_EQ(e.column(), 38u);
    EXPECT_NE(e.message().find("#77"), std::string::npos);
  }
  EXPECT_EQ(f.inverse(f.by_id(1)).size(), 1u);
  EXPECT_THROW(f.validate(), StepError);
}

}  // namespace
}  // namespace zn::step

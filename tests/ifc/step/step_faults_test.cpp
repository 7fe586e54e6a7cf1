// Faults in the file: each is a StepError that says what and where, never a crash.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "ifc/step/step.hpp"
#include "ifc/fixtures/step_fixture.hpp"

namespace zn::step {
namespace {

using test::model;
using test::open_model;

// Builds n copies of text, used for long inputs.
std::string repeat(std::string_view text, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += text;
  return s;
}

// Expected 1-based line and column of the fault, and a substring its message must contain.
struct FaultCase {
  std::string text;
  uint32_t line;
  uint32_t column;
  const char* what;
};

TEST(StepFaults, OpenFailsWithWhatAndWhere) {
  // The ';' inside 'a;b' means the cuts below test a string left open and an instance without its
  // closing ';'.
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
      {model("#1=IFCWALL();#0000000004294967295=IFCWALL();"), 8, 14, "out of range"},
      // An attribute list that is never closed is found at open, whatever follows it.
      {model("#9=(;"), 8, 5, "expected ')' before the ';'"},
      {model(repeat("#9=(;", 5000)), 8, 5, "expected ')' before the ';'"},
      {model("#1=IFCWALL('a',(1,2;"), 8, 20, "expected ')' before the ';'"},
      // Lines end at LF, CR LF or a lone CR.
      {"ISO-10303-21;\rHEADER;\r@", 3, 1, "expected a header entity"},
      {"ISO-10303-21;\r\nHEADER;\r\n@", 3, 1, "expected a header entity"},
      {"ISO-10303-21;\n\rHEADER;\r\r@", 5, 1, "expected a header entity"},
  };
  // Each case must throw StepError whose position and message match, and what() must repeat "line
  // N".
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

TEST(StepFaults, ASchemaIdentifierIsQuotedOnOneLine) {
  try {
    // The schema identifier holds a newline and a control byte; the message escapes them so that
    // what() stays on one line.
    File::from_bytes(model("", "IFC\n4\x01"));
    FAIL();
  } catch (const StepError& e) {
    EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << e.what();
    EXPECT_NE(e.message().find("'IFC\\n4\\x01'"), std::string::npos) << e.what();
  }
}

TEST(StepFaults, OnlyRegularFilesOpen) {
  // The process id keeps the FIFO name distinct per process.
  const std::string fifo = testing::TempDir() + "step_fifo_" + std::to_string(::getpid());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Both a FIFO and a directory must be refused. Opening a FIFO for reading blocks until a writer
  // appears, so the check must come before any read.
  for (const std::string& path : {fifo, testing::TempDir()}) {
    try {
      File f(path);  // must not wait for a writer
      ADD_FAILURE() << path;
    } catch (const StepError& e) {
      EXPECT_NE(e.message().find("cannot open " + path + ": not a regular file"), std::string::npos) << e.what();
    }
  }
  ::unlink(fifo.c_str());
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
  // 99999999999999999999 exceeds the 64-bit integer range, so reading it as an integer throws.
  EXPECT_THROW(big[0].attribute(0).as_integer(), StepError);
  // 500 nested lists exceed the nesting limit, both for validate() and for a direct attribute
  // read.
  File deep = open_model("#1=IFCWALL(" + std::string(500, '(') + std::string(500, ')') + ");");
  EXPECT_THROW(deep.validate(), StepError);
  EXPECT_THROW(deep[0].attribute(0), StepError);
  File nested = open_model("#1=IFCWALL(" + std::string(200, 'A') + ");");
  EXPECT_THROW(nested[0].attribute(0), StepError);
}

// Nesting is bounded wherever a value is read, so that reading stays linear and the stack
// stays flat: 128 levels of lists read, 200 fail, and so do 100,000 (a 200 KB file).
TEST(StepFaults, NestingIsBoundedWhereverValuesAreRead) {
  // Builds three instances whose #3 wraps the reference #1 in the given number of lists.
  auto nested = [](size_t levels) {
    return "#1=IFCPROPERTYSET('g',$,'p',$,(#2));\n#2=IFCPROPERTYSINGLEVALUE('n',$,$,$);\n"
           "#3=IFCRELDEFINESBYPROPERTIES('r',$,$,$,(#1)," +
           std::string(levels, '(') + "#1" + std::string(levels, ')') + ");";
  };
  File ok = open_model(nested(128));
  Value v = ok.by_id(3).attribute("RelatingPropertyDefinition");
  // Descends 127 of the 128 lists; the innermost one holds the reference to #1.
  for (int level = 0; level < 127; ++level) v = *v.begin();
  EXPECT_EQ((*v.begin()).as_instance().id(), 1u);
  ok.validate();
  for (size_t levels : {200, 100000}) {
    File f = open_model(nested(levels));
    try {
      f.by_id(3).attribute("RelatingPropertyDefinition");
      ADD_FAILURE() << levels;
    } catch (const StepError& e) {
      EXPECT_NE(e.message().find("nested too deeply"), std::string::npos) << e.what();
      EXPECT_EQ(e.line(), 10u);
    }
    EXPECT_THROW(f.validate(), StepError);
    EXPECT_THROW(f.by_id(3).step_text(), StepError);
  }
  // Typed values nest the same way.
  File typed = open_model("#1=IFCWALL(" + repeat("IFCLABEL(", 200) + "'x'" + std::string(200, ')') + ");");
  EXPECT_THROW(typed[0].attribute(0), StepError);
}

// An instance with fewer attributes than its entity declares opens; reading one that is not
// written, or iterating past the last, is a fault that says so, and validate() reports it.
TEST(StepFaults, ShortInstancesFailWhereTheyAreRead) {
  // Zero and one written attributes of the four that IfcPropertySingleValue declares.
  File none = open_model("#1=IFCPROPERTYSINGLEVALUE();");
  File one = open_model("#1=IFCPROPERTYSINGLEVALUE('n');");
  for (File* f : {&none, &one}) {
    const Instance p = (*f)[0];
    EXPECT_THROW(p.attribute("NominalValue"), StepError);
    auto it = p.attributes().begin();
    const auto end = p.attributes().end();
    size_t read = 0;
    try {
      // Four reads go past the written attributes; the fault comes at the first missing one, so
      // the count read equals attribute_count() and the iterator has reached end.
      for (int k = 0; k < 4; ++k, ++it) {
        (*it).kind();
        ++read;
      }
      ADD_FAILURE();
    } catch (const StepError& e) {
      EXPECT_EQ(read, p.attribute_count());
      EXPECT_EQ(e.line(), 8u);
    }
    EXPECT_TRUE(it == end);
    try {
      f->validate();
      ADD_FAILURE();
    } catch (const StepError& e) {
      EXPECT_EQ(e.line(), 8u);
      EXPECT_EQ(e.column(), 1u);
      EXPECT_NE(e.message().find("#1=IfcPropertySingleValue has " + std::to_string(p.attribute_count()) +
                                 " attributes; the entity has 4"),
                std::string::npos)
          << e.what();
    }
  }
  // More attributes than the entity declares pass validate().
  EXPECT_NO_THROW(open_model("#1=IFCPROPERTYSINGLEVALUE('n',$,$,$,'more');").validate());
}

// A reference to an id no instance has opens, is left out of the inverse index, and fails when
// dereferenced, pointing at the reference.
TEST(StepFaults, DanglingReferenceFailsWhenDereferenced) {
  // No instance #77 exists, yet the file opens.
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
  // The dangling #77 is left out of the inverse index; #1 has only #2 as its inverse, although #2
  // references it twice.
  EXPECT_EQ(f.inverse(f.by_id(1)).size(), 1u);
  EXPECT_THROW(f.validate(), StepError);
}

}  // namespace
}  // namespace zn::step

#include "ifc/step/step.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "ifc/step/detail.hpp"

#include "ifc/fixtures/step_fixture.hpp"

namespace zn::step {
namespace {

using test::model;
using test::open_model;

// ---- the value grammar ----

struct RealCase {
  const char* text;
  double value;
};

TEST(StepValues, RealsInEveryLegalSpelling) {
  const RealCase cases[] = {{"1.", 1.0},      {"-0.", -0.0},    {"1.E-5", 1e-5},    {"2.5E+3", 2500.0},
                            {"+3.25", 3.25},  {"1.5e2", 150.0}, {"-12.0E0", -12.0}, {"0.000001", 1e-6}};
  for (const RealCase& c : cases) {
    File f = open_model(std::string("#1=IFCCARTESIANPOINT((") + c.text + "));");
    Value v = f[0].attribute(0)[0];
    EXPECT_EQ(v.kind(), Kind::REAL) << c.text;
    EXPECT_EQ(v.as_real(), c.value) << c.text;
    EXPECT_EQ(std::signbit(v.as_real()), std::signbit(c.value)) << c.text;
  }
}

// Reals too small for a double read as zero of their sign, as standard parsers read them; too
// large ones are a fault.
TEST(StepValues, UnderflowingRealsReadAsZero) {
  File f = open_model("#1=IFCX(IFCREAL(1.E-400),-1.E-400,0.0000000001E-320,1.E-310,1.E400,1000.E-10);");
  const Value a = f[0].attribute(0).wrapped(), b = f[0].attribute(1), c = f[0].attribute(2);
  EXPECT_EQ(a.as_real(), 0.0);
  EXPECT_FALSE(std::signbit(a.as_real()));
  EXPECT_EQ(b.as_real(), 0.0);
  EXPECT_TRUE(std::signbit(b.as_real()));
  EXPECT_EQ(c.as_real(), 0.0);
  EXPECT_EQ(f[0].attribute(3).as_real(), 1e-310);
  EXPECT_THROW(f[0].attribute(4).as_real(), StepError);
  EXPECT_EQ(f[0].attribute(5).as_real(), 1e-7);
}

TEST(StepValues, ScalarKinds) {
  File f = open_model("#1=IFCX(0,-5,+7,$,*,.METRE.,.T.,.F.,.U.,\"0FF\",#1,'a');");
  Instance i = f[0];
  ASSERT_EQ(i.attribute_count(), 12u);
  EXPECT_EQ(i.attribute(0).as_integer(), 0);
  EXPECT_EQ(i.attribute(1).as_integer(), -5);
  EXPECT_EQ(i.attribute(2).as_integer(), 7);
  EXPECT_EQ(i.attribute(2).as_real(), 7.0);
  EXPECT_TRUE(i.attribute(3).is_unset());
  EXPECT_EQ(i.attribute(4).kind(), Kind::DERIVED);
  EXPECT_EQ(i.attribute(5).kind(), Kind::ENUMERATION);
  EXPECT_EQ(i.attribute(5).enumeration(), "METRE");
  EXPECT_TRUE(i.attribute(6).as_bool());
  EXPECT_FALSE(i.attribute(7).as_bool());
  EXPECT_EQ(i.attribute(8).kind(), Kind::LOGICAL);
  EXPECT_EQ(i.attribute(8).as_logical(), std::nullopt);
  EXPECT_EQ(i.attribute(6).as_logical(), true);
  EXPECT_EQ(i.attribute(9).binary(), "0FF");
  EXPECT_EQ(i.attribute(10).as_instance(), i);
  EXPECT_EQ(i.attribute(11).as_string(), "a");
  // The wrong accessor is a typed fault that points at the value.
  try {
    i.attribute(11).as_integer();
    FAIL();
  } catch (const StepError& e) {
    EXPECT_EQ(e.line(), 8u);
    EXPECT_EQ(e.column(), 50u);
  }
}

struct StringCase {
  const char* step;
  const char* utf8;
};

TEST(StepValues, StringDirectives) {
  const StringCase cases[] = {
      {"'it''s'", "it's"},
      {"'C:\\\\dir\\\\f.ifc'", "C:\\dir\\f.ifc"},
      {"'\\X2\\4F53\\X0\\\\X2\\7CFB30B330FC30C9\\X0\\'", "体系コード"},
      {"'\\X2\\00E9\\X0\\t\\X2\\00E9\\X0\\'", "été"},
      {"'\\X2\\D83DDE00\\X0\\'", "\xF0\x9F\x98\x80"},     // surrogate pair
      {"'\\X4\\0001F600\\X0\\'", "\xF0\x9F\x98\x80"},
      {"'line\\X\\0Anext'", "line\nnext"},
      {"'\\X\\E0'", "à"},
      {"'\\S\\)'", "©"},                                 // page ISO 8859-1 by default
      {"'\\PE\\\\S\\P'", "а"},                            // ISO 8859-5: 0xD0
      {"'\\PA\\\\S\\)'", "©"},
      {"'a\\b'", "a\\b"},                                 // a lone backslash stays
      {"'\\X2\\12\\X0\\'", "\xEF\xBF\xBD" "12\\X0\\"},    // a broken run: U+FFFD, rest as text
      {"'\\X2\\D83D\\X0\\'", "\xEF\xBF\xBD"},             // lone surrogate
      {"'数量'", "数量"},                                  // raw UTF-8 is taken as it is
      {"'\x90\x94\x97\xca'", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // raw Shift_JIS
      {"'/* not a comment */;#9=X();'", "/* not a comment */;#9=X();"},
      {"''", ""},
      {"'plain'", "plain"},
      {"'ab\\X2\\00E9\\X0\\'", "ab\xC3\xA9"},  // plain text before the first directive
  };
  for (const StringCase& c : cases) {
    File f = open_model(std::string("#1=IFCLABELS(") + c.step + ");");
    EXPECT_EQ(f[0].attribute(0).as_string(), c.utf8) << c.step;
    // The allocation-free form decodes the same, whatever the buffer held before.
    std::string buffer = "stale";
    EXPECT_EQ(f[0].attribute(0).as_string(&buffer), c.utf8) << c.step;
  }
}

TEST(StepValues, StringLiteralRoundTrips) {
  const char* texts[] = {"体系コード", "it's a \\ path", "😀 and é", "", "line\nbreak"};
  for (const char* t : texts) {
    File f = open_model("#1=IFCLABELS(" + string_literal(t) + ");");
    EXPECT_EQ(f[0].attribute(0).as_string(), t);
  }
  std::string long_text;  // a directive run longer than any decoding buffer
  for (int i = 0; i < 500; ++i) long_text += i % 7 ? "数" : "😀";
  File f = open_model("#1=IFCLABELS(" + string_literal(long_text) + ");");
  EXPECT_EQ(f[0].attribute(0).as_string(), long_text);
  EXPECT_EQ(string_literal("数量"), "'\\X2\\657091CF\\X0\\'");
  EXPECT_EQ(string_literal("a\xFF"), "'a\\X2\\FFFD\\X0\\'");
}

TEST(StepValues, NestedListsWithTypedValuesAndComments) {
  File f = open_model(
      "#1 = IFCX ( /* c */ ( ( 1 , 2 ) , ( 3 , ( 4 ) ) ) /* c */ ,\n"
      "  ( IFCLABEL ( 'a' ) , IFCREAL(1.5), #1 ) , () ) /* c */ ;");
  Value outer = f[0].attribute(0);
  ASSERT_EQ(outer.size(), 2u);
  EXPECT_EQ(outer[1][1][0].as_integer(), 4);
  Value typed = f[0].attribute(1);
  std::vector<Kind> kinds;
  for (Value v : typed) kinds.push_back(v.kind());
  EXPECT_EQ(kinds, (std::vector<Kind>{Kind::TYPED, Kind::TYPED, Kind::REFERENCE}));
  EXPECT_EQ(typed[0].wrapped().as_string(), "a");
  EXPECT_EQ(f[0].attribute(2).size(), 0u);
  EXPECT_EQ(f[0].step_text(), "#1=IFCX(((1,2),(3,(4))),(IfcLabel('a'),IfcReal(1.5),#1),())");
}

TEST(StepValues, WrappedValueTakesTheDeclaredKind) {
  File f = open_model(
      "#1=IFCPROPERTYSINGLEVALUE('a',$,IFCLABEL('x'),$);\n"
      "#2=IFCPROPERTYSINGLEVALUE('b',$,IFCREAL(1.5),$);\n"
      "#3=IFCPROPERTYSINGLEVALUE('c',$,IFCINTEGER(3),$);\n"
      "#4=IFCPROPERTYSINGLEVALUE('d',$,IFCBOOLEAN(.T.),$);\n"
      "#5=IFCPROPERTYSINGLEVALUE('e',$,IFCLENGTHMEASURE(1),$);\n"
      "#6=IFCPROPERTYSINGLEVALUE('f',$,IFCLOGICAL(.U.),$);\n"
      "#7=IFCPROPERTYSINGLEVALUE('g',$,IFCCOUNTMEASURE(2),$);\n");
  auto nominal = [&](size_t i) { return f[i].attribute("NominalValue"); };
  EXPECT_EQ(nominal(0).type_name(), "IfcLabel");
  EXPECT_EQ(nominal(0).wrapped().as_string(), "x");
  EXPECT_EQ(nominal(1).wrapped().as_real(), 1.5);
  EXPECT_EQ(nominal(2).wrapped().kind(), Kind::INTEGER);
  EXPECT_EQ(nominal(2).wrapped().as_integer(), 3);
  EXPECT_TRUE(nominal(3).wrapped().as_bool());
  EXPECT_EQ(nominal(4).type_name(), "IfcLengthMeasure");
  EXPECT_EQ(nominal(4).wrapped().kind(), Kind::REAL);  // a REAL type written as 1
  EXPECT_EQ(nominal(4).wrapped().as_real(), 1.0);
  EXPECT_EQ(nominal(5).wrapped().as_logical(), std::nullopt);
  EXPECT_EQ(nominal(6).wrapped().kind(), Kind::INTEGER);  // NUMBER keeps what is written
}

// ---- header and schema ----

TEST(StepHeader, FieldsAndExactSchemaIdentifier) {
  File f = open_model("#1=IFCPROJECT('g',$,'p',$,$,$,$,$,$);", "IFC4X3_ADD2");
  EXPECT_EQ(f.schema_identifier(), "IFC4X3_ADD2");
  EXPECT_EQ(f.schema(), Schema::IFC4X3_ADD2);
  const Header& h = f.header();
  EXPECT_EQ(h.description, std::vector<std::string>{"ViewDefinition [ReferenceView]"});
  EXPECT_EQ(h.implementation_level, "2;1");
  EXPECT_EQ(h.name, "a.ifc");
  EXPECT_EQ(h.author, std::vector<std::string>{"Tanaka"});
  EXPECT_EQ(h.originating_system, "sys");
}

TEST(StepHeader, IfcFamilyIdentifiersOpenWithTheNearestTable) {
  const std::pair<const char*, Schema> cases[] = {
      {"IFC2X3", Schema::IFC2X3},          {"IFC4", Schema::IFC4},
      {"IFC4X3_ADD2", Schema::IFC4X3_ADD2}, {"IFC2X3_TC1", Schema::IFC2X3},
      {"IFC4X1", Schema::IFC4},             {"IFC4X3", Schema::IFC4X3_ADD2},
      {"IFC4X3_TC1", Schema::IFC4X3_ADD2},  {"IFC4X3_ADD1", Schema::IFC4X3_ADD2},
      {"IFC4X3_RC4", Schema::IFC4X3_ADD2},
  };
  for (const auto& [identifier, schema] : cases) {
    File f = open_model("#1=IFCWALL('g',$,$,$,$,$,$,$);", identifier);
    EXPECT_EQ(f.schema_identifier(), identifier);
    EXPECT_EQ(f.schema(), schema) << identifier;
  }
  for (const char* other : {"CONFIG_CONTROL_DESIGN", "AP214", ""})
    EXPECT_THROW(open_model("#1=IFCWALL();", other), StepError) << other;
}

// ---- schema tables ----

TEST(StepSchema, AttributesInheritedFirstWithSchemaNames) {
  for (auto [schema, second] : {std::pair{"IFC2X3", "Description"}, std::pair{"IFC4", "Description"},
                                std::pair{"IFC4X3_ADD2", "Specification"}}) {
    File f = open_model("", schema);
    EntityType psv = f.entity_type("IfcPropertySingleValue");
    ASSERT_TRUE(psv) << schema;
    ASSERT_EQ(psv.attribute_count(), 4u);
    EXPECT_EQ(psv.attribute_name(0), "Name");
    EXPECT_EQ(psv.attribute_name(1), second);
    EXPECT_TRUE(psv.attribute_optional(1));
    EXPECT_EQ(psv.attribute_name(2), "NominalValue");
    EXPECT_EQ(psv.attribute_kind(2), DeclaredKind::SELECT);
    EXPECT_EQ(psv.attribute_index("Unit"), 3u);
    EXPECT_TRUE(f.entity_type("IfcRoot").is_abstract());
    EXPECT_FALSE(f.entity_type("IfcWall").is_abstract());
    EXPECT_EQ(f.entity_type("IFCWALL").name(), "IfcWall");
    EXPECT_TRUE(f.entity_type("IfcWall").is_subtype_of(f.entity_type("IfcObject")));
    EXPECT_FALSE(f.entity_type("IfcObject").is_subtype_of(f.entity_type("IfcWall")));
    // The project is an object only in IFC2X3.
    EXPECT_EQ(f.entity_type("IfcProject").is_subtype_of(f.entity_type("IfcObject")),
              std::string(schema) == "IFC2X3");
    EXPECT_EQ(f.entity_type("IfcSIUnit").attribute_name(0), "Dimensions");
  }
}

// Ids and references are read eight digits at a time; the result must be that of reading them
// one by one, whatever follows the digits and wherever the text ends.
TEST(StepLexer, DigitRunsReadAtOnceMatchOneByOne) {
  std::mt19937 rng(7);
  const std::string alphabet = "0123456789/:;,)=(#\x80\xff ";
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int digits = static_cast<int>(rng() % 14);
    for (int i = 0; i < digits; ++i) text.push_back(static_cast<char>('0' + rng() % 10));
    for (int i = static_cast<int>(rng() % 10); i > 0; --i) text.push_back(alphabet[rng() % alphabet.size()]);
    const char* end = text.data() + rng() % (text.size() + 1);
    for (unsigned max : {10u, 11u}) {
      uint64_t expected = 0;
      const char* q = text.data();
      while (q < end && q - text.data() < max && *q >= '0' && *q <= '9') expected = expected * 10 + static_cast<uint64_t>(*q++ - '0');
      uint64_t value = 0;
      EXPECT_EQ(detail::read_digits(text.data(), end, max, &value), q) << text;
      EXPECT_EQ(value, expected) << text;
    }
  }
}

// ---- instances ----

const char* kSmallModel =
    "#1=IFCPROJECT('0001',$,'Project',$,$,$,$,(#20),#10);\n"
    "#10=IFCUNITASSIGNMENT((#12));\n"
    "#12=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);\n"
    "#20=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,#21,$);\n"
    "#21=IFCAXIS2PLACEMENT3D(#22,$,$);\n"
    "#22=IFCCARTESIANPOINT((0.,0.,0.));\n"
    "#30=IFCBEAM('b1',$,'Beam',$,$,$,$,$,$);\n"
    "#31=IFCWALL('w1',$,'Wall',$,$,$,$,$,$);\n"
    "#40=IFCPROPERTYSINGLEVALUE('\\X2\\6570\\X0\\ \\X2\\91CF\\X0\\',' a b ',IFCLABEL('x y'),#12);\n"
    "#41=IFCPROPERTYSET('p1',$,'\\X2\\5DE54E8B5DE57A2E4F537CFB\\X0\\_202501_01',$,(#40));\n"
    "#50=IFCRELDEFINESBYPROPERTIES('r1',$,$,$,(#30,#31,#30),#41);\n"
    "#51=IFCRELAGGREGATES('r2',$,$,$,#1,(#30));\n"
    "#52=(IFCNAMEDUNIT(*,.LENGTHUNIT.)IFCSIUNIT(.MILLI.,.METRE.));\n"
    "#53=IFCFUTUREENTITY(#30);\n";

TEST(StepInstances, ClassNamesStepTextAndLookups) {
  File f = open_model(kSmallModel);
  ASSERT_EQ(f.size(), 14u);
  Instance unit = f.by_id(12);
  ASSERT_TRUE(unit);
  EXPECT_EQ(unit.class_name(), "IfcSIUnit");
  EXPECT_EQ(unit.step_text(), "#12=IfcSIUnit(*,.LENGTHUNIT.,$,.METRE.)");
  EXPECT_TRUE(unit.is_a("IfcNamedUnit"));
  EXPECT_FALSE(unit.is_a("IfcRoot"));
  EXPECT_FALSE(f.by_id(13));
  EXPECT_EQ(f[6].attribute("Name").as_string(), "Beam");
  EXPECT_EQ(f[6].attribute(2).as_string(), "Beam");
  EXPECT_THROW(f[6].attribute("Specification"), StepError);
  EXPECT_THROW(f[6].attribute(9), StepError);
  // Instances the schema does not describe are kept: complex ones and unknown entities.
  Instance complex = f.by_id(52);
  EXPECT_TRUE(complex.is_complex());
  EXPECT_FALSE(complex.type());
  EXPECT_EQ(complex.step_text(), "#52=(IfcNamedUnit(*,.LENGTHUNIT.)IfcSIUnit(.MILLI.,.METRE.))");
  Instance future = f.by_id(53);
  EXPECT_EQ(future.class_name(), "IFCFUTUREENTITY");
  EXPECT_FALSE(future.is_a("IfcRoot"));
  EXPECT_EQ(future.attribute(0).as_instance().id(), 30u);
}

std::vector<uint32_t> ids(const std::vector<Instance>& v) {
  std::vector<uint32_t> out;
  for (const Instance& i : v) out.push_back(i.id());
  return out;
}

std::vector<uint32_t> ids(InstanceRange r) {
  std::vector<uint32_t> out;
  for (Instance i : r) out.push_back(i.id());
  return out;
}

TEST(StepInstances, ByTypeWithSubtypesInFileOrder) {
  File f = open_model(kSmallModel);
  EXPECT_EQ(ids(f.instances_of("IfcObject")), (std::vector<uint32_t>{30, 31}));  // IFC4: no project
  EXPECT_EQ(ids(f.instances_of("IfcRoot")), (std::vector<uint32_t>{1, 30, 31, 41, 50, 51}));
  EXPECT_EQ(ids(f.instances_of("IFCPROPERTYSET")), (std::vector<uint32_t>{41}));
  EXPECT_THROW(f.instances_of("IfcNoSuchThing"), std::invalid_argument);
  File old = open_model(kSmallModel, "IFC2X3");
  EXPECT_EQ(ids(old.instances_of("IfcObject")), (std::vector<uint32_t>{1, 30, 31}));
}

TEST(StepInstances, PrefetchIsOnlyAHint) {
  File f = open_model("#1=IFCA(#2,(#2));#2=IFCB();");
  File other = open_model("#1=IFCA();");
  f.prefetch(f[1]);          // before the inverse index exists
  f.prefetch(Instance());    // an invalid handle
  f.prefetch(other[0]);      // another file's instance
  ASSERT_EQ(f.inverse(f[1]).size(), 1u);
  f.prefetch(f[1]);
  f.prefetch(f[0]);          // referenced by nothing
  EXPECT_EQ(f.inverse(f[1])[0], f[0]);
}

TEST(StepInstances, InverseAtAnyDepthEachOnceInFileOrder) {
  File f = open_model(kSmallModel);
  EXPECT_EQ(ids(f.inverse(f.by_id(30))), (std::vector<uint32_t>{50, 51, 53}));
  EXPECT_EQ(ids(f.inverse(f.by_id(12))), (std::vector<uint32_t>{10, 40}));
  EXPECT_EQ(ids(f.inverse(f.by_id(22))), (std::vector<uint32_t>{21}));
  EXPECT_TRUE(f.inverse(f.by_id(50)).empty());
}

TEST(StepInstances, InverseTellsInstanceStartsFromHashesInTextAndComments) {
  // Instances are read in one run: '#' in strings and comments, and comments between
  // instances, must neither start an instance nor reference one.
  File f = open_model(
      "#1=IFCA('#2;#3=X(#1);');/* #2 ; #3 */\n#2=IFCB(#3 /* #1 */);\n"
      "#3=IFCC('x''#1;');#4=IFCD((#3,(#2)),#3);#5=IFCE(#1);");
  EXPECT_EQ(ids(f.inverse(f.by_id(1))), (std::vector<uint32_t>{5}));
  EXPECT_EQ(ids(f.inverse(f.by_id(2))), (std::vector<uint32_t>{4}));
  EXPECT_EQ(ids(f.inverse(f.by_id(3))), (std::vector<uint32_t>{2, 4}));
  EXPECT_TRUE(f.inverse(f.by_id(4)).empty());
  EXPECT_TRUE(f.inverse(f.by_id(5)).empty());
}

TEST(StepInstances, WritesInMemory) {
  File f = open_model(kSmallModel);
  Instance p = f.by_id(40);
  Value before = p.attribute("Name");
  f.set_attribute(p, "Name", string_literal("数量"));
  f.set_attribute(p, 1, string_literal("a_b"));
  f.set_attribute(p, "NominalValue", typed_literal("IfcLabel", string_literal("xy")));
  EXPECT_EQ(p.attribute("Name").as_string(), "数量");
  EXPECT_EQ(p.attribute("Description").as_string(), "a_b");
  EXPECT_EQ(p.attribute("NominalValue").wrapped().as_string(), "xy");
  EXPECT_EQ(p.attribute("Unit").as_instance().id(), 12u);
  EXPECT_EQ(before.as_string(), "数 量");  // values read before stay valid
  EXPECT_EQ(p.step_text(), "#40=IfcPropertySingleValue('\\X2\\657091CF\\X0\\','a_b',IfcLabel('xy'),#12)");
  // A pset that shares the property sees the change.
  EXPECT_EQ(f.by_id(41).attribute("HasProperties")[0].as_instance().attribute("Name").as_string(), "数量");
  // A written reference shows in the inverse index.
  EXPECT_EQ(ids(f.inverse(f.by_id(22))), (std::vector<uint32_t>{21}));
  f.set_attribute(f.by_id(21), "Axis", "#22");
  EXPECT_EQ(ids(f.inverse(f.by_id(22))), (std::vector<uint32_t>{21}));
  f.set_attribute(f.by_id(31), "ObjectType", "#22");
  EXPECT_EQ(ids(f.inverse(f.by_id(22))), (std::vector<uint32_t>{21, 31}));
  // Written back: each build starts from what the one before it held.
  f.set_attribute(f.by_id(31), "ObjectType", "$");
  EXPECT_EQ(ids(f.inverse(f.by_id(22))), (std::vector<uint32_t>{21}));
  EXPECT_EQ(ids(f.inverse(f.by_id(12))), (std::vector<uint32_t>{10, 40}));
  EXPECT_THROW(f.set_attribute(p, 0, "'unterminated"), std::invalid_argument);
  EXPECT_THROW(f.set_attribute(p, 0, "1 2"), std::invalid_argument);
  EXPECT_THROW(f.set_attribute(p, 9, "$"), StepError);
}

template <class F>
concept WritesThroughFile = requires(F& f, Instance i) { f.set_attribute(i, 0, "$"); };
template <class I>
concept WritesThroughInstance = requires(I i) { i.set_attribute(0, "$"); };

// A write goes through the File that owns the instance: a const File has no way to write,
// and an instance of another file is refused, leaving both files as they were.
TEST(StepInstances, WritesOnlyThroughTheirOwnFile) {
  static_assert(WritesThroughFile<File> && !WritesThroughFile<const File>);
  static_assert(!WritesThroughInstance<Instance>);
  File f = open_model(kSmallModel);
  File other = open_model(kSmallModel);
  EXPECT_THROW(f.set_attribute(other.by_id(40), 0, "'x'"), std::invalid_argument);
  EXPECT_THROW(f.set_attribute(other.by_id(40), "Name", "'x'"), std::invalid_argument);
  EXPECT_THROW(f.set_attribute(Instance(), 0, "'x'"), std::invalid_argument);
  EXPECT_EQ(f.by_id(40).attribute("Name").as_string(), "数 量");
  EXPECT_EQ(other.by_id(40).attribute("Name").as_string(), "数 量");
}

// An instance longer than a few hundred bytes keeps where its attributes start: the values
// are the same whichever attribute is read first, and a write replaces them.
TEST(StepInstances, LongInstancesReadEveryAttributeAsShortOnesDo) {
  std::string data = "#1=IFCBUILDINGSTOREY('s',$,'1F',$,$,$,$,$,.ELEMENT.,0.);\n";
  std::string list;
  for (int i = 0; i < 300; ++i) {
    data += "#" + std::to_string(i + 2) + "=IFCWALL('w" + std::to_string(i) + "',$,$,$,$,$,$,$,$);\n";
    list += (i ? ",#" : "#") + std::to_string(i + 2);
  }
  data += "#900=IFCRELCONTAINEDINSPATIALSTRUCTURE('r',$,'n',$,(" + list + "),#1);";
  File f = open_model(data);
  Instance rel = f.by_id(900);
  for (int round = 0; round < 2; ++round) {  // before and after the starts are kept
    EXPECT_EQ(rel.attribute("RelatingStructure").as_instance().id(), 1u);
    EXPECT_EQ(rel.attribute(2).as_string(), "n");
    EXPECT_EQ(rel.attribute("RelatedElements").size(), 300u);
    EXPECT_EQ(rel.attribute_count(), 6u);
    EXPECT_THROW(rel.attribute(6), StepError);
  }
  Instance related = f.by_id(150);
  f.set_attribute(related, 0, string_literal(std::string(1000, 'x')));  // now long itself
  EXPECT_EQ(related.attribute(2).kind(), Kind::UNSET);
  EXPECT_EQ(related.attribute(0).as_string().size(), 1000u);
  EXPECT_EQ(f.inverse(related).size(), 1u);
  f.set_attribute(rel, "RelatingStructure", "#2");
  EXPECT_EQ(rel.attribute(5).as_instance().id(), 2u);
  EXPECT_EQ(rel.attribute(4).size(), 300u);
  f.validate();
}

// Ids compare by value over the whole id range: leading zeros name the same instance, and a
// reference with more digits is another id, not a prefix of one.
TEST(StepInstances, IdsCompareByValue) {
  File f = open_model(
      "#1000000000=IFCWALL('a');\n#000000000007=IFCWALL('b');\n"
      "#8=IFCRELAGGREGATES('r',$,$,$,#00000000007,(#0001000000000,#10000000007));");
  EXPECT_EQ(f[1].id(), 7u);
  EXPECT_EQ(f.by_id(7), f[1]);
  const Value related = f.by_id(8).attribute("RelatedObjects");
  EXPECT_EQ(related[0].as_instance(), f[0]);
  EXPECT_THROW(related[1], StepError);
  EXPECT_EQ(f.by_id(8).attribute("RelatingObject").as_instance(), f[1]);
  EXPECT_EQ(ids(f.inverse(f[0])), std::vector<uint32_t>{8});
  EXPECT_EQ(ids(f.inverse(f[1])), std::vector<uint32_t>{8});
}

// Entity names the schema lacks are kept however many there are; past the room the type
// field has, instances read their class name from their text.
TEST(StepInstances, AnyNumberOfUnknownEntityNamesOpens) {
  std::string data;
  for (int i = 1; i <= 70000; ++i) data += "#" + std::to_string(i) + "=XNAME" + std::to_string(i) + "(#1);\n";
  File f = open_model(data);
  ASSERT_EQ(f.size(), 70000u);
  EXPECT_EQ(f[0].class_name(), "XNAME1");
  EXPECT_EQ(f[69999].class_name(), "XNAME70000");
  EXPECT_FALSE(f[69999].type());
  EXPECT_EQ(f[69999].step_text(), "#70000=XNAME70000(#1)");
  EXPECT_EQ(f.inverse(f[0]).size(), 70000u);
}

// A file may hold several data sections; a large one after another scans as the first does.
TEST(StepScan, EveryDataSectionIsRead) {
  std::string second;
  size_t n = 0;
  while (second.size() < (9u << 20)) second += "#" + std::to_string(++n + 1) + "=IFCCARTESIANPOINT((1.,2.,3.));\n";
  std::string text = model("#1=IFCWALL('a');");
  text.insert(text.find("END-ISO"), "DATA;\n" + second + "ENDSEC;\n");
  File f = File::from_bytes(text);
  EXPECT_EQ(f.size(), n + 1);
  EXPECT_EQ(f.by_id(static_cast<uint32_t>(n + 1)).class_name(), "IfcCartesianPoint");
}

// The scan splits large files between threads at instance boundaries found by pattern; the
// split must give the sequential result, also when a string looks like instance boundaries,
// and ids and references must resolve whether ids run consecutively or not.
TEST(StepScan, LargeFilesSplitAtVerifiedBoundariesOnly) {
  const std::string decoy = "x;\n#999999=IFCWALL('y');\n";
  for (int variant : {0, 1, 2}) {  // plain, a long string of decoys, ids with gaps
    const bool with_decoys = variant == 1;
    const uint32_t step = variant == 2 ? 2 : 1;
    std::string data;
    size_t n = 0;
    auto id = [&](size_t i) { return static_cast<uint32_t>(i * step + 1); };
    // Every fifth instance is a line through the two points before it (the first twice).
    auto is_line = [](size_t i) { return i % 5 == 4; };
    size_t lines = 0;
    auto points = [&](size_t bytes) {
      for (size_t end = data.size() + bytes; data.size() < end; ++n) {
        data += std::string("#") + std::to_string(id(n));
        if (is_line(n)) {
          ++lines;
          data += "=IFCPOLYLINE((#" + std::to_string(id(n - 2)) + ",#" + std::to_string(id(n - 1)) + ",#" +
                  std::to_string(id(n - 2)) + "));\n";
        } else {
          data += "=IFCCARTESIANPOINT((1.,2.,3.));\n";
        }
      }
    };
    points(with_decoys ? (1u << 20) : (12u << 20));
    if (with_decoys) {
      data += std::string("#") + std::to_string(id(n++)) + "=IFCLABELS('";
      while (data.size() < (13u << 20)) data += decoy;
      data += "');\n";
      points(1u << 20);
    }
    File f = File::from_bytes(model(data));
    ASSERT_EQ(f.size(), n) << variant;
    for (size_t i = 0; i < n; i += 997) {
      EXPECT_EQ(f[i].id(), id(i));
      EXPECT_EQ(f.by_id(id(i)), f[i]);
      std::vector<uint32_t> users;
      for (size_t j : {i + 1, i + 2})
        if (j < n && is_line(j) && !is_line(i) && f[j].class_name() == "IfcPolyline") users.push_back(id(j));
      EXPECT_EQ(ids(f.inverse(f[i])), users) << variant << " #" << id(i);
    }
    EXPECT_FALSE(f.by_id(999999));
    EXPECT_FALSE(f.by_id(id(n)));
    if (step == 2) {
      EXPECT_FALSE(f.by_id(2));
    }
    EXPECT_EQ(f.instances_of("IfcCartesianPoint").size() + f.instances_of("IfcPolyline").size(),
              with_decoys ? n - 1 : n);
    EXPECT_EQ(f.instances_of("IfcPolyline").size(), lines);
  }
}

}  // namespace
}  // namespace zn::step

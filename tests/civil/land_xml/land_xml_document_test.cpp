#include "civil/land_xml/land_xml_document.hpp"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "civil/land_xml/land_xml_processor.hpp"
#include "civil/fixtures/land_xml_fixture.hpp"

namespace zn::land_xml {
namespace {

using namespace land_xml::test;

// The UTF-8 text in another encoding, by the C library's converter.
std::string encode(const std::string& utf8, const char* encoding) {
  iconv_t cd = iconv_open(encoding, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no converter");
  std::string out(utf8.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* o = out.data();
  std::size_t out_left = out.size();
  const std::size_t r = iconv(cd, &in, &in_left, &o, &out_left);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) throw std::runtime_error("cannot convert");
  out.resize(out.size() - out_left);
  return out;
}

// The rows a processor makes of the file (no checks of the register).
Table rows_of(const std::string& path) {
  const auto table = tree_code();
  DICT_ERROR reg;
  XmlFileProcessor p(VERSION, path, *table, reg);
  p.open_file();
  return p._convert_from_land_xml_to_df().df_civil.to_table();
}

std::string cell(const Table& t, std::string_view column) {
  const auto* s = std::get_if<std::string>(&t.column(column)[0]);
  return s != nullptr ? *s : "<not text>";
}

// A file in the encoding its declaration names: the Japanese texts ("数量" among them, which
// decides whether a surface is read at all) come out as UTF-8.
TEST(LandXmlDocument, ReadsTheEncodingTheDeclarationNames) {
  TempDir dir;
  std::string xml = document(project(" name=\"道路改良工事\""), alignments(cross_sect(area_surf("1.5"), " name=\"測点１\" sta=\"0\"")));
  for (const char* encoding : {"Shift_JIS", "UTF-16"}) {
    std::string declared = xml;
    declared.replace(declared.find("UTF-8"), 5, encoding);
    const std::string path = dir.write(std::string(encoding) + ".xml", encode(declared, encoding));
    const Table t = rows_of(path);
    ASSERT_EQ(t.row_count(), 1u) << encoding;
    EXPECT_EQ(cell(t, "ProjectName"), "道路改良工事") << encoding;
    EXPECT_EQ(cell(t, "CrossSectName"), "測点１") << encoding;
  }
}

// Windows tools write their Japanese code page under the label Shift_JIS: its characters
// beyond Shift_JIS (髙 FB FC, ① 87 40, ㈱ 87 8A) are read whatever the label's spelling, and
// 0x5C is a backslash.
TEST(LandXmlDocument, ShiftJisIsReadAsTheWindowsJapaneseCodePage) {
  TempDir dir;
  for (const char* declaration : {"encoding=\"Shift_JIS\"", "encoding=\"shift_jis\"", "encoding = 'SJIS'",
                                  "encoding=\"MS_Kanji\"", "encoding=\"Shift-JIS\""}) {
    std::string xml = document(project(" name=\"@P@工事\""),
                               alignments(cross_sect(area_surf("1.5"), " name=\"@C@\" sta=\"0\"")));
    xml.replace(xml.find("encoding=\"UTF-8\""), std::string_view("encoding=\"UTF-8\"").size(), declaration);
    std::string bytes = encode(xml, "CP932");
    bytes.replace(bytes.find("@P@"), 3, "\xFB\xFC\x87\x40\x87\x8A");
    bytes.replace(bytes.find("@C@"), 3, "No\x5C\x87\x41");
    const Table t = rows_of(dir.write("cp932.xml", bytes));
    ASSERT_EQ(t.row_count(), 1u) << declaration;
    EXPECT_EQ(cell(t, "ProjectName"), "髙①㈱工事") << declaration;
    EXPECT_EQ(cell(t, "CrossSectName"), "No\\②") << declaration;
  }
}

TEST(LandXmlDocument, ExternalEntitiesAreNeverRead) {
  TempDir dir;
  const std::string secret = dir.write("secret.txt", "SECRET-TEXT");
  const std::string secret_dtd = dir.write("secret.dtd", "<!ENTITY pname \"SECRET-TEXT\">");
  const std::string body = alignments(cross_sect(area_surf("1")));
  const std::string root = std::string("<LandXML xmlns=\"") + NS + "\">";
  const auto with_doctype = [&](const std::string& doctype, const std::string& project_name) {
    std::string xml = document(project(" name=\"" + project_name + "\""), body, root);
    xml.insert(xml.find('\n') + 1, doctype + "\n");
    return xml;
  };
  struct Case {
    std::string name, xml;
  };
  const std::vector<Case> cases = {
      {"general entity in an attribute",
       with_doctype("<!DOCTYPE LandXML [<!ENTITY xxe SYSTEM \"file://" + secret + "\">]>", "&xxe;")},
      {"general entity in content",
       with_doctype("<!DOCTYPE LandXML [<!ENTITY xxe SYSTEM \"file://" + secret + "\">]>", "p")},
      {"parameter entity declaring the name",
       with_doctype("<!DOCTYPE LandXML [<!ENTITY % ext SYSTEM \"file://" + secret_dtd + "\"> %ext;]>", "&pname;")},
      {"external subset declaring the name",
       with_doctype("<!DOCTYPE LandXML SYSTEM \"file://" + secret_dtd + "\">", "&pname;")},
      {"internal entity in content referring to an external one",
       with_doctype("<!DOCTYPE LandXML [<!ENTITY xxe SYSTEM \"file://" + secret + "\"><!ENTITY wrap \"&xxe;\">]>",
                    "p")},
  };
  for (Case c : cases) {
    // The content cases refer to the entity where the reader never looks; it must still not load.
    if (c.name == "general entity in content")
      c.xml.insert(c.xml.find("<Alignments>"), "<Description>&xxe;</Description>");
    if (c.name == "internal entity in content referring to an external one")
      c.xml.insert(c.xml.find("<Alignments>"), "<Description>&wrap;</Description>");
    const std::string path = dir.write("xxe.xml", c.xml);
    try {
      const Table t = rows_of(path);
      ASSERT_EQ(t.row_count(), 1u) << c.name;
      EXPECT_EQ(cell(t, "ProjectName").find("SECRET"), std::string::npos) << c.name;
    } catch (const ParseError& e) {
      EXPECT_EQ(std::string(e.what()).find("SECRET"), std::string::npos) << c.name;
    }
  }
}

TEST(LandXmlDocument, NestedEntitiesStopTheParse) {
  TempDir dir;
  std::string dtd = "<!DOCTYPE LandXML [<!ENTITY a0 \"lollollollol\">";
  for (int i = 1; i <= 9; ++i) {
    std::string refs;
    for (int k = 0; k < 10; ++k) refs += "&a" + std::to_string(i - 1) + ";";
    dtd += "<!ENTITY a" + std::to_string(i) + " \"" + refs + "\">";
  }
  dtd += "]>";
  std::string xml = document(project(" name=\"&a9;\""), alignments(""));
  xml.insert(xml.find('\n') + 1, dtd + "\n");
  const std::string path = dir.write("laughs.xml", xml);
  try {
    (void)Document::parse_file(path);
    FAIL() << "parsed";
  } catch (const ParseError& e) {
    EXPECT_NE(std::string(e.what()).find("entity expansion exceeds"), std::string::npos) << e.what();
    EXPECT_EQ(e.line(), 3);
  }
}

// Elements written through internal entities are read like any other, in the namespace in
// scope where the reference stands, with references nested in them expanded too.
TEST(LandXmlDocument, ElementsWrittenThroughInternalEntitiesAreRead) {
  TempDir dir;
  const Item b1{.l4 = "B1", .answers = {}};
  // Entity values are written between single quotes, so the markup keeps its double quotes.
  struct Case {
    std::string name, entities, cross_sects;
    std::vector<std::string> length_areas;  // of the rows, in order
  };
  const std::vector<Case> cases = {
      {"a surface", "<!ENTITY s '" + area_surf("1.5") + "'>", cross_sect("&s;"), {"1.5"}},
      {"a surface twice, beside one written out", "<!ENTITY s '" + area_surf("1.5") + "'>",
       cross_sect("&s;" + area_surf("2") + "&s;"), {"1.5", "2", "1.5"}},
      {"nested: a cross-section holding a surface whose properties are an entity",
       "<!ENTITY props '" + item_props(b1) + "'><!ENTITY s '" +
           surf("areaCut", " area=\"4\"", "<Feature>&props;</Feature>") + "'><!ENTITY cs '" + cross_sect("&s;&s;") +
           "'>",
       "&cs;" + cross_sect(area_surf("5"), " name=\"No.2\" sta=\"40\""), {"4", "4", "5"}},
      {"an attribute value through an entity inside an entity", "<!ENTITY a '2.5'><!ENTITY s '" +
           surf("areaFill", " area=\"&a;\"", feature(item_props(b1))) + "'>",
       cross_sect("&s;"), {"2.5"}},
      {"a surface declaring another namespace is not read", "<!ENTITY s '<DesignCrossSectSurf xmlns=\"urn:o\"/>'>",
       cross_sect("&s;" + area_surf("3")), {"3"}},
  };
  for (const Case& c : cases) {
    std::string xml = document(project(), alignments(c.cross_sects));
    xml.insert(xml.find('\n') + 1, "<!DOCTYPE LandXML [" + c.entities + "]>\n");
    // The entities' texts ("数量" among them) stay what the file's encoding made of them.
    for (const char* encoding : {"UTF-8", "Shift_JIS"}) {
      std::string declared = xml;
      declared.replace(declared.find("UTF-8"), 5, encoding);
      const Table t = rows_of(dir.write("entities.xml", encode(declared, encoding)));
      std::vector<std::string> length_areas;
      for (std::size_t r = 0; r < t.row_count(); ++r)
        length_areas.push_back(std::get<std::string>(t.column("LengthArea")[r]));
      EXPECT_EQ(length_areas, c.length_areas) << c.name << " " << encoding;
    }
  }
}

// Entities put in place in element content are bounded like those of attribute values: a
// nest of entities, and many references to a large one, stop the parse.
TEST(LandXmlDocument, EntitiesInContentStopTheParseBeyondTheBounds) {
  TempDir dir;
  std::string laughs = "<!ENTITY a0 \"lollollollol\">";
  for (int i = 1; i <= 9; ++i) {
    std::string refs;
    for (int k = 0; k < 10; ++k) refs += "&a" + std::to_string(i - 1) + ";";
    laughs += "<!ENTITY a" + std::to_string(i) + " \"" + refs + "\">";
  }
  std::string tens, uses;
  for (int k = 0; k < 10; ++k) tens += "&big;";
  for (int k = 0; k < 200; ++k) uses += "&ten;";
  const std::string wide = "<!ENTITY big \"" + std::string(1 << 20, 'x') + "\"><!ENTITY ten \"" + tens + "\">";
  for (const auto& [entities, content] : {std::pair{laughs, std::string("&a9;")}, std::pair{wide, uses}}) {
    std::string xml = document(project(), alignments(""));
    xml.insert(xml.find("<Alignments>"), "<Description>" + content + "</Description>");
    xml.insert(xml.find('\n') + 1, "<!DOCTYPE LandXML [" + entities + "]>\n");
    const std::string path = dir.write("content.xml", xml);
    try {
      (void)Document::parse_file(path);
      ADD_FAILURE() << "parsed " << content.substr(0, 10);
    } catch (const ParseError& e) {
      EXPECT_NE(std::string(e.what()).find("entity expansion exceeds"), std::string::npos) << e.what();
    }
  }
}

TEST(LandXmlDocument, ManyReferencesToALargeEntityStopTheReading) {
  TempDir dir;
  std::string refs;
  for (int k = 0; k < 10; ++k) refs += "&big;";
  std::string uses;
  for (int k = 0; k < 200; ++k) uses += "&ten;";
  std::string xml = document(project(" name=\"" + uses + "\""), alignments(""));
  xml.insert(xml.find('\n') + 1, "<!DOCTYPE LandXML [<!ENTITY big \"" + std::string(1 << 20, 'x') +
                                     "\"><!ENTITY ten \"" + refs + "\">]>\n");
  const std::string path = dir.write("wide.xml", xml);
  auto doc = Document::parse_file(path);
  const xmlNode* p = children(doc->root(), "Project").at(0);
  EXPECT_THROW((void)doc->attribute(p, "name"), ParseError);
}

TEST(LandXmlDocument, SmallInternalEntitiesAreExpanded) {
  TempDir dir;
  std::string xml = document(project(" name=\"&a;-&b;&amp;\""), alignments(""));
  xml.insert(xml.find('\n') + 1, "<!DOCTYPE LandXML [<!ENTITY a \"工事\"><!ENTITY b \"&a;B\">]>\n");
  auto doc = Document::parse_file(dir.write("small.xml", xml));
  EXPECT_EQ(doc->attribute(children(doc->root(), "Project").at(0), "name"), "工事-工事B&");
}

TEST(LandXmlDocument, LargeTextsAndDeepTreesParse) {
  TempDir dir;
  const std::size_t depth = 5000;  // far beyond the parser's default nesting limit
  std::string deep;
  for (std::size_t i = 0; i < depth; ++i) deep += "<G>";
  deep += "<Feature>" + prop("applicationCriterion", "MlitLandXmlVer.1.8") + "</Feature>";
  for (std::size_t i = 0; i < depth; ++i) deep += "</G>";
  const std::string text(11'000'000, 'x');  // over the parser's default text limit
  const std::string xml =
      document("<Project name=\"p\"><Description>" + text + "</Description>" + deep + "</Project>",
               alignments(cross_sect(area_surf("1"))));
  const std::string path = dir.write("big.xml", xml);
  const auto table = tree_code();
  DICT_ERROR reg;
  XmlFileProcessor p(VERSION, path, *table, reg);
  EXPECT_NO_THROW(p.open_file());
  EXPECT_TRUE(reg.empty());
}

TEST(LandXmlDocument, AttributesInANamespaceAreNotRead) {
  TempDir dir;
  const std::string xml = "<LandXML xmlns=\"" + std::string(NS) + "\" xmlns:o=\"urn:o\"><Project o:name=\"x\"/></LandXML>";
  auto doc = Document::parse_file(dir.write("ns.xml", xml));
  EXPECT_EQ(doc->attribute(children(doc->root(), "Project").at(0), "name"), std::nullopt);
}

}  // namespace
}  // namespace zn::land_xml

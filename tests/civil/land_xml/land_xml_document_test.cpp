#include "civil/land_xml/land_xml_document.hpp"

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <string>
#include <vector>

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

// What each reading makes of the file: "read" (catalogue faults included), or the
// ParseError's text.
std::string parse_outcome(XmlFileProcessor::Reading reading, const std::string& path) {
  const auto table = tree_code();
  DICT_ERROR reg;
  XmlFileProcessor p(VERSION, path, *table, reg, reading);
  try {
    p.open_file();
    p._convert_from_land_xml_to_df();
  } catch (const ParseError& e) {
    return e.what();
  } catch (const JLandXMLError&) {
  }
  return "read";
}

// The same outcome from the streamed reading and from the element tree.
std::string both_readings(const std::string& path) {
  const std::string streamed = parse_outcome(XmlFileProcessor::Reading::STREAMED, path);
  EXPECT_EQ(streamed, parse_outcome(XmlFileProcessor::Reading::TREE, path)) << path;
  return streamed;
}

// "line L, column C" of the first `needle` in `xml` (columns in bytes, from 1).
std::string position_of(const std::string& xml, const std::string& needle) {
  const std::size_t at = xml.find(needle);
  const std::size_t line_start = xml.rfind('\n', at) == std::string::npos ? 0 : xml.rfind('\n', at) + 1;
  const auto line = 1 + std::count(xml.begin(), xml.begin() + static_cast<std::ptrdiff_t>(at), '\n');
  return "line " + std::to_string(line) + ", column " + std::to_string(at - line_start + 1);
}

// ` a0="1" a1="1" ...`, n attributes quoted with `q`.
std::string many_attributes(std::size_t n, char q = '"') {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += " a" + std::to_string(i) + "=" + q + "1" + q;
  return s;
}

// A reference to an entity that only an external DTD could declare would drop out of the
// value ("1&x;.05" read as 1.05): the file is refused as one that is not well formed, in the
// parser's words, where the parser stands, and the DTD is never read (it declares x).
TEST(LandXmlDocument, AnUndeclaredEntityIsAParseFailureThoughADtdMightDeclareIt) {
  TempDir dir;
  const std::string dtd = dir.write("landxml.dtd", "<!ENTITY x \"7\">");
  const auto with_doctype = [&](const std::string& doctype, const std::string& area, const std::string& extra = "") {
    std::string xml = document(project() + extra, alignments(cross_sect(area_surf(area))));
    xml.insert(xml.find('\n') + 1, doctype + "\n");
    return xml;
  };
  const std::string system = "<!DOCTYPE LandXML SYSTEM \"file://" + dtd + "\">";
  struct Case {
    std::string name, xml;
  };
  const std::vector<Case> cases = {
      {"external subset, in an attribute", with_doctype(system, "1&x;.05")},
      {"public identifier, in an attribute",
       with_doctype("<!DOCTYPE LandXML PUBLIC \"-//x//DTD x//EN\" \"file://" + dtd + "\">", "1&x;.05")},
      {"external parameter entity, in an attribute",
       with_doctype("<!DOCTYPE LandXML [<!ENTITY % ext SYSTEM \"file://" + dtd + "\"> %ext;]>", "1&x;.05")},
      {"external subset, in content", with_doctype(system, "1", "<Description>&x;</Description>")},
      {"external subset, inside an internal entity",
       with_doctype("<!DOCTYPE LandXML SYSTEM \"file://" + dtd + "\" [<!ENTITY w \"1&x;\">]>", "&w;.05")},
  };
  for (const Case& c : cases) {
    const std::string path = dir.write("undeclared.xml", c.xml);
    const std::string outcome = both_readings(path);
    EXPECT_EQ(outcome.rfind("cannot parse " + path + ": line ", 0), 0u) << c.name << ": " << outcome;
    EXPECT_TRUE(outcome.ends_with(": Entity 'x' not defined")) << c.name << ": " << outcome;
  }
  // The same failure, at the same place, as without a document type (a comment of the same
  // length stands in its place).
  std::string bare = cases[0].xml;
  const std::size_t at = bare.find("<!DOCTYPE");
  const std::size_t length = bare.find('>', at) + 1 - at;
  bare.replace(at, length, "<!--" + std::string(length - 7, ' ') + "-->");
  const std::string doctype_path = dir.write("doctype.xml", cases[0].xml);
  const std::string bare_path = dir.write("bare.xml", bare);
  std::string expected = both_readings(bare_path);
  expected.replace(expected.find(bare_path), bare_path.size(), doctype_path);
  EXPECT_EQ(both_readings(doctype_path), expected);
  // Declared in the document itself, the entity is read.
  EXPECT_EQ(both_readings(dir.write("declared.xml", with_doctype(system.substr(0, system.size() - 1) +
                                                                    " [<!ENTITY x \"7\">]>", "1&x;.05"))),
            "read");
}

// The parser compares each attribute of a start tag with all before it: an element of a
// hundred thousand attributes held a parse for most of a minute. Beyond MAX_ATTRIBUTES the
// file is refused, by both readings alike, before the parser reads the tag; what looks like
// attributes in values, comments, CDATA, processing instructions and the document type does
// not count.
TEST(LandXmlDocument, AnElementWithTooManyAttributesIsRefusedBeforeItIsParsed) {
  ASSERT_EQ(MAX_ATTRIBUTES, 256u);
  TempDir dir;
  const std::string body = alignments(cross_sect(area_surf("1")));
  const std::string name = " name=\"p\"";
  const auto with_doctype = [&](const std::string& doctype, const std::string& projects) {
    std::string xml = document(projects, body);
    xml.insert(xml.find('\n') + 1, doctype + "\n");
    return xml;
  };
  const std::string lookalikes = "<!-- <x" + many_attributes(300) + "> -->";
  struct Case {
    std::string name, xml, needle;  // needle: the refused tag, or "" when the file is read
  };
  const std::vector<Case> cases = {
      {"at the bound", document(project(name + many_attributes(255)), body), ""},
      {"one beyond", document(project(name + many_attributes(256)), body), "<Project"},
      {"one beyond, namespace declarations counted",
       document(project(name + many_attributes(250) + " xmlns:a=\"u1\" xmlns:b=\"u2\" xmlns:c=\"u3\" xmlns:d=\"u4\""
                        " xmlns:e=\"u5\" xmlns:f=\"u6\""),
                body),
       "<Project"},
      {"a deep element beyond", document(project(), alignments(cross_sect("<X" + many_attributes(257) + "/>"))),
       "<X"},
      {"look-alikes in values, comments, CDATA and processing instructions",
       document(project(" name=\"" + std::string(1000, '=') + "\" desc='> " + std::string(1000, '=') + "'") +
                    lookalikes + "<?pi <x" + many_attributes(300) + "?>" + "<Description><![CDATA[<x" +
                    many_attributes(300) + ">]]></Description>",
                body),
       ""},
      {"look-alikes in the document type",
       with_doctype("<!DOCTYPE LandXML PUBLIC \"-//x" + std::string(300, '=') + "\" \"x.dtd\" [" + lookalikes +
                        "<?pi <x" + many_attributes(300) + "?><!ENTITY t \"" + std::string(300, '=') + "\">]>",
                    project()),
       ""},
      {"in an entity's text",
       with_doctype("<!DOCTYPE LandXML [<!ENTITY d \"<Description" + many_attributes(257, '\'') + "/>\">]>",
                    project() + "<Description>&d;</Description>"),
       "&d;"},
      {"declared with defaults",
       with_doctype("<!DOCTYPE LandXML [<!ATTLIST Description" + [] {
         std::string s;
         for (int i = 0; i < 257; ++i) s += " d" + std::to_string(i) + " CDATA \"1\"";
         return s;
       }() + ">]>",
                    project()),
       "<!ATTLIST"},
  };
  for (const Case& c : cases) {
    const std::string path = dir.write("attributes.xml", c.xml);
    const std::string outcome = both_readings(path);
    if (c.needle.empty()) {
      EXPECT_EQ(outcome, "read") << c.name;
    } else if (c.needle.front() == '<' && c.needle != "<!ATTLIST") {
      EXPECT_EQ(outcome, "cannot parse " + path + ": " + position_of(c.xml, c.needle) +
                             ": an element holds more than 256 attributes")
          << c.name;
    } else {
      // Found by the parser where the entity is used or the declarations are read.
      EXPECT_EQ(outcome.rfind("cannot parse " + path + ": line 2, column ", 0), 0u) << c.name << ": " << outcome;
      EXPECT_TRUE(outcome.ends_with(": an element holds more than 256 attributes")) << c.name << ": " << outcome;
    }
  }
}

// A file in UTF-16 is scanned in its code units: the bound holds, and nothing else is refused.
TEST(LandXmlDocument, TheAttributeBoundHoldsInUtf16) {
  TempDir dir;
  const auto utf16 = [](std::string xml, const char* encoding) {
    xml.replace(xml.find("UTF-8"), 5, "UTF-16");
    return encode(xml, encoding);
  };
  const std::string body = alignments(cross_sect(area_surf("1")));
  for (const char* encoding : {"UTF-16LE", "UTF-16BE"}) {
    const std::string over = utf16(document(project(many_attributes(257)), body), encoding);
    const std::string path = dir.write("utf16.xml", over);
    EXPECT_EQ(both_readings(path), "cannot parse " + path + ": line 2, column " +
                                        std::to_string(std::string("<LandXML xmlns=\"").size() + std::string(NS).size() + 3) +
                                        ": an element holds more than 256 attributes")
        << encoding;
    // Japanese text whose code units hold the bytes of "<", "=" and quotes.
    const std::string kanji = "\u3c3d\u3d22\u273e\u3d3d";
    std::string fine = document(project(" name=\"" + kanji + kanji + "\"" + many_attributes(200)), body);
    for (int i = 0; i < 100; ++i) fine.insert(fine.find("<Alignments>"), "<Description>" + kanji + "</Description>");
    EXPECT_EQ(both_readings(dir.write("utf16-fine.xml", utf16(fine, encoding))), "read") << encoding;
  }
}

}  // namespace
}  // namespace zn::land_xml

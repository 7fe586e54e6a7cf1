// The streamed reading of a J-LandXML file against the reading through the element tree: the
// same rows, the same faults in the same order, the same failures, file by file.
#include "civil/land_xml/land_xml_stream.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "civil/land_xml/land_xml_document.hpp"
#include "civil/land_xml/land_xml_processor.hpp"
#include "civil/fixtures/land_xml_fixture.hpp"
#include "shared/error_register.hpp"

namespace zn {
namespace {

using namespace land_xml::test;
using Reading = XmlFileProcessor::Reading;

// Everything a run could see of one reading, as text: the register after each step, the
// table's cells, the codes met, or the failure.
std::string outcome(Reading reading, const std::string& path) {
  // Each call builds its own table, register and processor, so the streamed and tree readings
  // start from the same empty state and share nothing but the file.
  const auto table = tree_code();
  DICT_ERROR reg;
  XmlFileProcessor p(VERSION, path, *table, reg, reading);
  std::string out;
  // Writes one line per file key in the register, each code followed by "x" and its count, so a
  // code met twice under file f reads "[f] CODEx2"; it is called after each step so the two
  // readings must agree step by step, not just at the end.
  const auto dump_register = [&] {
    for (const auto& [file, codes] : reg) {
      out += "[" + file + "]";
      for (const auto& [code, entry] : codes) out += " " + code + "x" + std::to_string(entry.count);
      out += "\n";
    }
  };
  try {
    // Opening comes first and the register is dumped straight after it, so faults recorded while
    // opening are compared apart from those recorded during conversion.
    p.open_file();
    dump_register();
    const LandXmlConversion c = p._convert_from_land_xml_to_df();
    dump_register();
    const Table df_civil = c.df_civil.to_table();
    for (const std::string& name : df_civil.column_names()) {
      out += name + ":";
      // Only text cells are shown by value; any other alternative prints "<missing>", so an absent
      // cell and a non-text cell compare alike here.
      for (const Cell& cell : df_civil.column(name)) {
        const auto* s = std::get_if<std::string>(&cell);
        out += s != nullptr ? "|" + *s : "|<missing>";
      }
      out += "\n";
    }
    // L0 codes, then L1 codes, each in the order produced, so a difference in order alone fails
    // the comparison.
    for (const std::string& code : c.l0_codes) out += "L0 " + code + "\n";
    for (const std::string& code : c.l1_codes) out += "L1 " + code + "\n";
    // A line is added only when the after-conversion check returns a code.
    if (auto code = p._error_check_after_conversion(c.l0_codes)) out += "after " + *code + "\n";
  } catch (const JLandXMLError& e) {
    // The register is dumped before the message, so faults recorded up to the failure are part of
    // what is compared.
    dump_register();
    out += std::string("JLandXMLError ") + e.what() + "\n";
  } catch (const land_xml::ParseError& e) {
    dump_register();
    out += std::string("ParseError ") + e.what() + "\n";
  } catch (const std::runtime_error& e) {
    // Handlers are tried in order, so this one sees only what the two above did not match; no
    // register is dumped here, so such a failure compares by its message alone.
    out += std::string("runtime_error ") + e.what() + "\n";
  }
  // Every path appends at least one line or a register line; the test below also checks the result
  // is non-empty.
  return out;
}

// One test file: name is used only for the trace, bytes are written to disk unchanged.
struct Case {
  std::string name, bytes;
};

std::vector<Case> cases() {
  const std::string ns = std::string("<LandXML xmlns=\"") + NS + "\">";
  // The smallest valid body: one cross-section holding an area surface and a slope surface.
  const std::string good = cross_sect(area_surf("1") + slope_surf("2.5"));
  std::string many;
  // Four thousand cross-sections with stations i*20, so rows differ; every seventh, from i = 0,
  // passes an empty string instead of "right" to slope_surf, mixing both forms across read chunks.
  for (int i = 0; i < 4000; ++i)
    many += cross_sect(area_surf(std::to_string(i)) + slope_surf("2.5", {}, i % 7 == 0 ? "" : "right"),
                       " name=\"No." + std::to_string(i) + "\" sta=\"" + std::to_string(i * 20) + "\"");
  // More than the few chunks the file is read ahead by.
  std::string huge;
  while (huge.size() < (std::size_t{9} << 20)) huge += many;
  std::string crowded = "<Crowded";
  // The loop runs from 0 to MAX_ATTRIBUTES inclusive, so the tag gets one attribute more than the
  // bound; with a bound of 3 it would carry a0 through a3.
  for (std::size_t i = 0; i <= land_xml::MAX_ATTRIBUTES; ++i) crowded += " a" + std::to_string(i) + "=\"1\"";
  crowded += "/>";
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  // The document as UTF-16LE with its byte-order mark (its characters are all in the BMP).
  std::string utf16 = "\xFF\xFE";
  // The declaration names UTF-16 while this text is still UTF-8; the loop below re-encodes it so
  // the bytes match the declaration.
  const std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + ns + project() + alignments(good) + "</LandXML>";
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    // The sequence length comes from the lead byte: below 0x80 one byte, below 0xE0 two, otherwise
    // three; four-byte forms are not handled, which the BMP-only text allows.
    const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : 3;
    unsigned c = n == 1 ? b : n == 2 ? b & 0x1F : b & 0x0F;
    // Each continuation byte adds six bits. For U+3042, bytes E3 81 82: c starts at 0x03, becomes
    // 0xC1, then 0x3042.
    for (int k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    // Low byte first, then high: U+3042 is written as 0x42, 0x30, matching the FF FE mark.
    utf16 += static_cast<char>(c & 0xFF);
    utf16 += static_cast<char>(c >> 8);
    i += n;
  }
  // Every case must come out the same under both readings, including truncated, malformed,
  // oversized and non-UTF-8 files.
  return {
      {"one cross-section", document_of(good)},
      {"thousands of cross-sections, across read chunks", document_of(many)},
      {"the Project after the Alignments", document("", alignments(good) + project())},
      {"a second Project after the Alignments", document(project(), alignments(good) + project())},
      {"no Project", document("", alignments(good))},
      {"the Project without a name", document(project(""), alignments(good))},
      {"a blank Project name", document(project(" name=\" \""), alignments(good))},
      {"no Alignment", document(project(), "")},
      {"a second Alignments later", document(project(), alignments(good) + alignments(good))},
      {"the root in another namespace", document(project(), alignments(good), "<LandXML xmlns=\"urn:x\">")},
      {"an old profile version", document(project(" name=\"a\"", "MlitLandXmlVer.1.7"), alignments(good))},
      {"no profile mark", document(project(" name=\"a\"", "Ver.1.8"), alignments(good))},
      {"the criterion Feature nested deeper",
       document("<Project name=\"a\"><X><Feature>" + prop("applicationCriterion", "MlitLandXmlVer.1.8") +
                    "</Feature></X><Feature>" + prop("applicationCriterion", "MlitLandXmlVer.1.8") + "</Feature></Project>",
                alignments(good))},
      {"the criterion in a second Feature only",
       document("<Project name=\"a\"><Feature/><Feature>" + prop("applicationCriterion", "MlitLandXmlVer.1.8") +
                    "</Feature></Project>",
                alignments(good))},
      {"two criteria",
       document("<Project name=\"a\"><Feature>" + prop("applicationCriterion", "MlitLandXmlVer.1.8") +
                    prop("applicationCriterion", "MlitLandXmlVer.1.8") + "</Feature></Project>",
                alignments(good))},
      {"a criterion without a value",
       document("<Project name=\"a\"><Feature>" + prop("applicationCriterion", std::nullopt) + "</Feature></Project>",
                alignments(good))},
      {"faults on rows",
       document_of(cross_sect(area_surf("-1") + area_surf("x") + area_surf("") +
                                  slope_surf("nan", Item{.l4 = "Z9", .accounting_length = "20"}),
                              " sta=\"a\"") +
                   cross_sect(surf("areaCut", " area=\"1\"", feature(item_props({})) + feature(item_props({}))) +
                                  surf("areaCut", " area=\"1\"", feature(item_props({}), " name=\"n\"")) +
                                  surf("other", " area=\"1\"", feature(item_props({}))) +
                                  surf("areaFill", " area=\"1\"", feature(item_props({})), ""),
                              " name=\"\""))},
      {"repeated and missing Properties",
       document_of(cross_sect(surf("areaFill", " area=\"3\"",
                                   feature(item_props({}) + prop("codeL0", "1") + prop("codeL2", std::nullopt) +
                                           prop("itemAnswer", std::nullopt) + prop(std::nullopt, "v")))))},
      {"no quantity surface at all", document_of(cross_sect("<DesignCrossSectSurf name=\"areaFill\"/>"))},
      {"references in attribute values",
       document_of(cross_sect(area_surf("1"), " name=\"a&amp;b&#38;c&#x41;&lt;&gt;&quot;&apos;&#12354;\" sta=\"1\"") +
                   cross_sect(area_surf("1"), " name=\"&amp;#38;&#38;amp;\" sta=\"2\""))},
      {"blanks normalised in attribute values", document_of(cross_sect(area_surf("1"), " name=\"a\tb\nc\" sta=\" 3 \""))},
      {"attributes in a namespace are not read",
       document_of(cross_sect(area_surf("1"), " xmlns:x=\"urn:x\" x:name=\"q\" xml:lang=\"ja\" sta=\"1\""))},
      {"elements of other namespaces are skipped",
       document_of("<x:CrossSect xmlns:x=\"urn:x\" name=\"q\" sta=\"1\">" + area_surf("1") + "</x:CrossSect>" + good)},
      {"a truncated file", document_of(many).substr(0, document_of(many).size() / 2)},
      {"many megabytes", document_of(huge)},
      {"a start tag over the bound after many megabytes", document_of(huge + crowded)},
      {"a fault early, a start tag over the bound after many megabytes", "<LandXML><<" + huge + crowded},
      {"a fault at the very end", document_of(good) + "<extra/>"},
      {"an undefined prefix, then a fatal error",
       document_of(cross_sect(area_surf("1"), " q:name=\"1\"") + "<y:Foo/>").substr(0, 600) + "<"},
      {"an undefined prefix only", document_of(cross_sect(area_surf("1")) + "<y:Foo/>")},
      {"an xml:id that is no NCName, then a fatal error", document_of(cross_sect(area_surf("1"), " xml:id=\"1a\"")) + "<"},
      {"an empty xml:id, then a fatal error", document_of(cross_sect(area_surf("1"), " xml:id=\"\"")) + "<"},
      {"an xml:id with a reference, then a fatal error",
       document_of(cross_sect(area_surf("1"), " xml:id=\"a&amp;b\"")) + "<"},
      {"a repeated xml:id, then a fatal error",
       document_of(cross_sect(area_surf("1"), " xml:id=\"a\"") + cross_sect(area_surf("1"), " xml:id=\"a\"")) + "<"},
      {"a good xml:id", document_of(cross_sect(area_surf("1"), " xml:id=\"a\" name=\"n\" sta=\"1\""))},
      {"an internal entity", "<?xml version=\"1.0\"?>\n<!DOCTYPE LandXML [<!ENTITY s '" + area_surf("7") + "'>]>\n" + ns +
                                 project() + alignments(cross_sect("&s;&s;")) + "</LandXML>"},
      {"a DOCTYPE without entities", "<?xml version=\"1.0\"?>\n<!DOCTYPE LandXML>\n" + ns + project() +
                                         alignments(good) + "</LandXML>"},
      {"an undeclared entity", document_of(cross_sect(area_surf("1"), " name=\"&q;\""))},
      {"Shift_JIS with a Windows character",
       "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n" + ns + project(" name=\"\xFB\xFC\"") + alignments(good) +
           "</LandXML>"},
      {"a long declaration",
       "<?xml version=\"1.0\"" + std::string(3 << 20, ' ') + "encoding=\"sjis\"?>\n" + ns + project() +
           alignments(good) + "</LandXML>"},
      {"a declaration that never ends", "<?xml version=\"1.0\" encoding=\"sjis\"" + std::string(1 << 21, ' ')},
      {"UTF-16 with a byte-order mark", utf16},
      {"empty", ""},
      {"not XML", "hello"},
      {"only a declaration", decl},
      {"a comment, a processing instruction and CDATA",
       decl + "<!-- c -->" + ns + "<?pi x?>" + project() + "<![CDATA[<Alignments/>]]>" + alignments(good) +
           "</LandXML>"},
  };
}

TEST(LandXmlStream, ReadsEveryFileAsTheElementTreeDoes) {
  TempDir dir;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the same file, and both readings below open that one path.
    const std::string path = dir.write("model.xml", c.bytes);
    const std::string streamed = outcome(Reading::STREAMED, path);
    // The tree reading serves as the reference for the streamed one.
    EXPECT_EQ(streamed, outcome(Reading::TREE, path));
    // Guards against both readings producing nothing and still comparing equal.
    EXPECT_FALSE(streamed.empty());
  }
}

// The streamed reader is called directly here, without the processor, to see which outcome it
// reports.
TEST(LandXmlStream, UsesTheTreeOnlyForADoctype) {
  TempDir dir;
  struct Sink : land_xml::CrossSectSink {
    int surfaces = 0;
    void begin_cross_sect(const std::optional<std::string>&, const std::optional<std::string>&) override {}
    void surface(const land_xml::SurfaceRecord&) override { ++surfaces; }
    void end_cross_sect() override {}
  };
  {
    Sink sink;
    land_xml::Outline outline;
    // A Project after the Alignments is still read in one streamed pass: both surfaces reach the
    // sink and the outline counts the whole file.
    const std::string path = dir.write("a.xml", document("", alignments(cross_sect(area_surf("1") + area_surf("2"))) + project()));
    EXPECT_EQ(land_xml::read_streamed(path, outline, sink), land_xml::StreamOutcome::READ);
    EXPECT_EQ(sink.surfaces, 2);
    EXPECT_EQ(outline.projects, 1u);
    // The name expected here is the one the fixture's default project() carries.
    EXPECT_EQ(outline.project_name, "工事A");
    EXPECT_EQ(outline.criteria, 1u);
    EXPECT_EQ(outline.alignments, 1u);
  }
  {
    Sink sink;
    land_xml::Outline outline;
    // substr(39) drops the first 39 bytes, as many as decl above has, so the DOCTYPE stands at the
    // head of the file.
    const std::string path = dir.write("b.xml", "<!DOCTYPE LandXML>" + document_of(cross_sect(area_surf("1"))).substr(39));
    // With a DOCTYPE present the streamed reader declines, and the caller must fall back to the
    // tree.
    EXPECT_EQ(land_xml::read_streamed(path, outline, sink), land_xml::StreamOutcome::NEEDS_TREE);
  }
}

// The cross-sections are converted on a second thread while the parser reads on: what the
// sink throws ends the reading and comes out, before any fault later in the file.
TEST(LandXmlStream, WhatTheSinkThrowsEndsTheReading) {
  TempDir dir;
  struct Sink : land_xml::CrossSectSink {
    int surfaces = 0;
    void begin_cross_sect(const std::optional<std::string>&, const std::optional<std::string>&) override {}
    void surface(const land_xml::SurfaceRecord&) override {
      // The thousandth surface throws; a third of the 3000 cross-sections are left unread.
      if (++surfaces == 1000) throw std::invalid_argument("surface 1000");
    }
    void end_cross_sect() override {}
  };
  std::string body;
  for (int i = 0; i < 3000; ++i) body += cross_sect(area_surf(std::to_string(i)));
  // The file is read once as is and once with a stray "<" appended, which leaves it malformed only
  // at its end.
  for (const std::string& tail : {std::string(), std::string("<")}) {
    Sink sink;
    land_xml::Outline outline;
    const std::string path = dir.write("sink.xml", document_of(body) + tail);
    try {
      (void)land_xml::read_streamed(path, outline, sink);
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "surface 1000");
    }
    // Exactly 1000 surfaces in both runs: no surface reaches the sink after it threw, and the
    // malformed end never replaces the sink's exception.
    EXPECT_EQ(sink.surfaces, 1000);
  }
}

TEST(LandXmlStream, AMissingFileIsNoParseFault) {
  TempDir dir;
  struct Sink : land_xml::CrossSectSink {
    void begin_cross_sect(const std::optional<std::string>&, const std::optional<std::string>&) override {}
    void surface(const land_xml::SurfaceRecord&) override {}
    void end_cross_sect() override {}
  } sink;
  land_xml::Outline outline;
  // The path is built inside the temporary directory but never written, so the file does not
  // exist.
  const std::string path = (dir.path() / "missing.xml").string();
  // A file that cannot be opened fails with runtime_error rather than returning a stream outcome.
  EXPECT_THROW((void)land_xml::read_streamed(path, outline, sink), std::runtime_error);
}

}  // namespace
}  // namespace zn

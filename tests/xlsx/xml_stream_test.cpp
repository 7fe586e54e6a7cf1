#include "xlsx/xml_stream.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xlsx/fixtures/workbook_fixture.hpp"

namespace zn::xlsx_detail {
namespace {

// Writes down every call a parser makes, texts joined as the handler would join them.
class Recorder : public XmlHandler {
 public:
  explicit Recorder(std::string fail_at = "") : fail_at_(std::move(fail_at)) {}
  std::vector<std::string> calls;
  void start(std::string_view local, const char** attrs) override {
    std::string s = "<" + std::string(local);
    for (const char** a = attrs; *a; a += 2) s += " " + std::string(a[0]) + "=[" + a[1] + "]";
    calls.push_back(s);
    if (local == fail_at_) fail("refused");
  }
  void end(std::string_view local) override { calls.push_back("/" + std::string(local)); }
  void text(std::string_view s) override {
    if (!calls.empty() && calls.back().rfind("#", 0) == 0) calls.back() += s;
    else calls.push_back("#" + std::string(s));
  }

 private:
  std::string fail_at_;
};

// The general parser's calls for the same part, read from a workbook-like archive.
std::vector<std::string> general_calls(const std::string& xml) {
  test::TempDir dir;
  const auto path = dir / "a.zip";
  test::write_zip(path, {{"part.xml", xml}});
  ZipArchive archive = ZipArchive::open_file(path, std::uint64_t{1} << 30);
  Recorder r;
  parse_part(archive, "part.xml", r, XmlNames::PREFIXED);
  return r.calls;
}

TEST(XmlStream, FastScannerMakesTheGeneralParsersCalls) {
  const std::vector<std::string> documents = {
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><a/>)",
      "<?xml version = '1.0'  standalone='no' ?>\n<a/>",
      "\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8'?>\n<x:a xmlns:x=\"u\"><x:b r='1' t=\"s\">12</x:b></x:a>\n",
      R"(<a><c r="A1" s = "3" ><v>1.5</v></c><c/><c></c></a>)",
      R"(<a t="&lt;&gt;&amp;&quot;&apos;&#65;&#x3042;&#x1F600;">&lt;b&gt; &amp; &#10;&#xD;</a>)",
      "<a v=\"x\ty\nz\r\nw\rq\">one\r\ntwo\rthree\nfour</a>",
      "<!-- before --><a><!-- inside - with a dash -->t<b/>u</a><!-- after -->\n",
      "<si><t>道路改良</t><rPh sb=\"0\" eb=\"2\"><t>ドウロ</t></rPh></si>",
      "<a>]] > ]></a>",
      "<a b='say \"hi\"' c=\"it's\"/>",
  };
  for (const std::string& xml : documents) {
    SCOPED_TRACE(xml);
    const auto expected = general_calls(xml);
    Recorder fast;
    ASSERT_TRUE(parse_xml_fast(xml, fast));
    EXPECT_EQ(fast.calls, expected);
  }
}

std::string nested(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += "<e>";
  for (int i = 0; i < depth; ++i) s += "</e>";
  return s;
}

TEST(XmlStream, FastScannerLeavesAnythingElseToTheGeneralParser) {
  const std::vector<std::string> documents = {
      "",                                                            // no element
      "<!DOCTYPE a><a/>",                                            // a document type
      "<a><![CDATA[x]]></a>",                                        // CDATA
      "<a><?pi x?></a>",                                             // a processing instruction
      "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a/>",          // another encoding
      " <?xml version=\"1.0\"?><a/>",                                // a declaration not at the start
      // Declarations out of the grammar (the first found by fuzzing against the general parser).
      "<?xml version=\"1.0\" encoding=\"UTF-8\" st%andalone=\"yes\"?><a/>",
      "<?xml encoding=\"UTF-8\" version=\"1.0\"?><a/>",
      "<?xml version=\"1.0\"encoding=\"UTF-8\"?><a/>",
      "<?xml version=\"1.0\" standalone=\"maybe\"?><a/>",
      "<?xml version=\"1.0\" encoding=\"utf8\"?><a/>",
      "<?xmlversion=\"1.0\"?><a/>",
      "<道路/>",                                                     // a name beyond ASCII
      "<a></b>",                                                     // a mismatched end tag
      "<a x='1' x='2'/>",                                            // a repeated attribute
      "<a x='1'y='2'/>",                                             // attributes not apart
      "<a>&nbsp;</a>",                                               // an undefined entity
      "<a>&#0;</a>",                                                 // a character XML does not allow
      "<a>x]]>y</a>",                                                // "]]>" in text
      "<a>\x01</a>",                                                 // a control character
      "<a>\xC3\x28</a>",                                             // not UTF-8
      "<a>\xED\xA0\x80</a>",                                         // a surrogate
      "<a/>text",                                                    // text after the root
      "<a/><b/>",                                                    // two roots
      "<a><b>",                                                      // cut short
      "<a x='<'/>",                                                  // "<" in a value
      nested(MAX_XML_DEPTH + 1),                                     // nested too deep
  };
  for (const std::string& xml : documents) {
    SCOPED_TRACE(xml);
    Recorder fast;
    EXPECT_FALSE(parse_xml_fast(xml, fast));
  }
  Recorder deepest;
  EXPECT_TRUE(parse_xml_fast(nested(MAX_XML_DEPTH), deepest));
  // A handler's fault too: the part is read again by the general parser, which words it.
  Recorder refusing("b");
  EXPECT_FALSE(parse_xml_fast("<a><b/></a>", refusing));
}

TEST(XmlStream, FastScannerReadsConstructsAcrossItsBuffers) {
  // Texts, tags and values longer than the scanner's first buffer, and a part of many buffers.
  std::string big = "<a>";
  for (int i = 0; i < 200000; ++i) big += "<c r=\"A" + std::to_string(i + 1) + "\" t=\"s\"><v>" + std::to_string(i) + "</v></c>";
  big += "<long v=\"" + std::string(3 << 20, 'x') + "\">" + std::string(3 << 20, 'y') + "&amp;</long></a>";
  const auto expected = general_calls(big);
  test::TempDir dir;
  test::write_zip(dir / "b.zip", {{"part.xml", big}});
  ZipArchive archive = ZipArchive::open_file(dir / "b.zip", std::uint64_t{1} << 30);
  Recorder from_part;
  ASSERT_TRUE(parse_part_fast(archive, "part.xml", from_part));  // inflated on a second thread
  EXPECT_EQ(from_part.calls, expected);
  Recorder from_memory;
  ASSERT_TRUE(parse_xml_fast(big, from_memory));
  EXPECT_EQ(from_memory.calls, expected);
}

}  // namespace
}  // namespace zn::xlsx_detail

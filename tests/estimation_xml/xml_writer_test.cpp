#include "estimation_xml/xml_writer.hpp"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

namespace zn::xml {
namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

// Parses a written document with a conforming parser; the texts of the root's attribute "a"
// and of the root, or nullopt when the parser refuses the document.
struct Parsed {
  std::string attribute, text;
};
std::optional<Parsed> parse(const std::string& document) {
  xmlDocPtr doc = xmlReadMemory(document.data(), static_cast<int>(document.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) return std::nullopt;
  Parsed p;
  const xmlNode* root = xmlDocGetRootElement(doc);
  if (xmlChar* a = xmlGetProp(root, reinterpret_cast<const xmlChar*>("a"))) {
    p.attribute = reinterpret_cast<const char*>(a);
    xmlFree(a);
  }
  if (xmlChar* t = xmlNodeGetContent(root)) {
    p.text = reinterpret_cast<const char*>(t);
    xmlFree(t);
  }
  xmlFreeDoc(doc);
  return p;
}

// Written text with the four escapes read back.
std::string unescaped(std::string text) {
  for (const auto& [entity, ch] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}})
    for (std::size_t at; (at = text.find(entity)) != std::string::npos;) text.replace(at, std::string_view(entity).size(), ch);
  return text;
}

// A written text as it stands in an attribute value: tab, LF and CR as character references.
std::string in_attribute(std::string text) {
  for (const auto& [ch, reference] : {std::pair{"\t", "&#9;"}, {"\n", "&#10;"}, {"\r", "&#13;"}})
    for (std::size_t at = 0; (at = text.find(ch, at)) != std::string::npos; at += std::string_view(reference).size())
      text.replace(at, 1, reference);
  return text;
}

TEST(XmlWriter, LaysOutNestingLeavesAndEmptyElements) {
  Element root("R");
  Element& a = root.add_child("A");
  a.add_leaf("T", "text");
  a.add_leaf("E", "");
  Element& c = a.add_child("C");
  c.set_attribute("y", "2");
  c.set_attribute("x", "1");
  c.add_child("D").set_attribute("k", "");
  root.add_child("Z");
  EXPECT_EQ(document_text(root), std::string(kDeclaration) +
                                     "<R>\n"
                                     "  <A>\n"
                                     "    <T>text</T>\n"
                                     "    <E></E>\n"
                                     "    <C y=\"2\" x=\"1\">\n"
                                     "      <D k=\"\"></D>\n"
                                     "    </C>\n"
                                     "  </A>\n"
                                     "  <Z></Z>\n"
                                     "</R>\n");
}

TEST(XmlWriter, EscapesOnlyTheFourCharacters) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"a&b", "a&amp;b"},
      {"<x>", "&lt;x&gt;"},
      {"\"q\"", "&quot;q&quot;"},
      {"it's\ttab\u3000全角", "it's\ttab\u3000全角"},
      {"&amp;", "&amp;amp;"},
  };
  for (const Case& c : cases) {
    Element root("R");
    root.set_attribute("a", c.in);
    root.set_text(c.in);
    EXPECT_EQ(document_text(root), std::string(kDeclaration) + "<R a=\"" + in_attribute(c.out) + "\">" + c.out + "</R>\n")
        << c.in;
  }
}

// Characters that XML 1.0 does not allow, and bytes that are not UTF-8, reach an element's
// text or an attribute value from a model or a workbook: each becomes U+FFFD, so the file
// stays well-formed; everything allowed is written as it was.
TEST(XmlWriter, WritesU_FFFDForWhatXml10DoesNotAllow) {
  const std::string R = "\uFFFD";
  struct Case {
    const char* name;
    std::string in, out;
  };
  const Case cases[] = {
      {"a control character", "a\x01" "b", "a" + R + "b"},
      {"a bell from a model's label", "工事\a名", "工事" + R + "名"},
      {"NUL", std::string("x\0y", 3), "x" + R + "y"},
      {"the last control character, then DEL, which is allowed", "\x1f\x7f", R + "\x7f"},
      {"tab and line feed are allowed", "a\tb\nc", "a\tb\nc"},
      {"U+FFFE and U+FFFF", "\xEF\xBF\xBE\xEF\xBF\xBF", R + R},
      {"the edges of the allowed ranges", "\uD7FF\uE000\uFFFD\U00010000\U0010FFFF", "\uD7FF\uE000\uFFFD\U00010000\U0010FFFF"},
      {"a surrogate encoded in UTF-8", "\xED\xA0\x80", R + R + R},
      {"overlong forms", "\xC0\xAF|\xE0\x80\xAF", R + R + "|" + R + R + R},
      {"above U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
      {"a lone continuation byte and an unused lead byte", "\x80\xF5", R + R},
      {"a sequence cut short, inside and at the end", "\xE5\x85x\xF0\x9F\x98", R + "x" + R},
      {"a kana cut short at the end", "かな\xE3\x81", "かな" + R},
      {"kana, kanji and full-width forms", "ｶﾅ漢字Ａ１", "ｶﾅ漢字Ａ１"},
      {"Latin-1 text", "caf\xE9 na\xEFve", "caf" + R + " na" + R + "ve"},
      {"beside the escaped characters", "<\x02&\x03\"", "&lt;" + R + "&amp;" + R + "&quot;"},
  };
  for (const Case& c : cases) {
    Element root("R");
    root.set_attribute("a", c.in);
    root.set_text(c.in);
    const std::string document = document_text(root);
    EXPECT_EQ(document, std::string(kDeclaration) + "<R a=\"" + in_attribute(c.out) + "\">" + c.out + "</R>\n")
        << c.name;
    const std::optional<Parsed> parsed = parse(document);
    ASSERT_TRUE(parsed) << c.name << ": not well-formed";
    EXPECT_EQ(parsed->text, unescaped(c.out)) << c.name;
    EXPECT_EQ(parsed->attribute, unescaped(c.out)) << c.name;  // tab and LF as references: read as they were
  }
}

// A reader turns a raw tab, LF or CR of an attribute value into a space (CR LF into one), so
// an accounting length "20\r\n" would be imported as "20  ": written as references, every
// value reads back as it was. Element texts keep tab and LF as they are; a CR there would be
// read as a line end (CR LF as one LF), so it is written as a reference too.
TEST(XmlWriter, AttributeValuesKeepTabLineFeedAndCarriageReturn) {
  struct Case {
    std::string in, written;
  };
  const Case cases[] = {
      {"20\r\n", "20&#13;&#10;"},
      {"\t1\r2\n", "&#9;1&#13;2&#10;"},
      {"a &\t\"b\"", "a &amp;&#9;&quot;b&quot;"},
  };
  for (const Case& c : cases) {
    Element root("R");
    root.set_attribute("a", c.in);
    root.set_text("x\ty\nz\r\n\r");
    const std::string document = document_text(root);
    EXPECT_EQ(document, std::string(kDeclaration) + "<R a=\"" + c.written + "\">x\ty\nz&#13;\n&#13;</R>\n");
    const std::optional<Parsed> parsed = parse(document);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->attribute, c.in);
    EXPECT_EQ(parsed->text, "x\ty\nz\r\n\r");
  }
}

TEST(XmlWriter, ResettingAnAttributeKeepsItsPlace) {
  Element e("E");
  e.set_attribute("a", "1");
  e.set_attribute("b", "2");
  e.set_attribute("a", "3");
  ASSERT_EQ(e.attributes().size(), 2u);
  EXPECT_EQ(e.attributes()[0], (std::pair<std::string, std::string>{"a", "3"}));
}

TEST(XmlWriter, WritesDeepTreesWithoutRecursing) {
  Element root("R");
  Element* at = &root;
  for (int i = 0; i < 2000; ++i) at = &at->add_child("N");
  const std::string text = document_text(root);
  EXPECT_NE(text.find(std::string(2 * 2000, ' ') + "<N></N>\n"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 5), "</R>\n");
}

// The stream writer lays out what it is given exactly as the tree writer lays out the whole
// tree: an element opened with the children it already holds, later children, an element
// given by tag and attributes alone, and a document larger than one piece.
TEST(XmlWriter, StreamedPiecesMakeTheTreesText) {
  Element a("A");
  a.add_leaf("T", "a&b");
  Element tree("R");
  Element& tree_a = tree.add_child("A");
  tree_a.add_leaf("T", "a&b");
  Element& list = tree_a.add_child("L");
  const std::size_t count = 30000;  // about 1.5 MB: more than one piece
  for (std::size_t i = 0; i < count; ++i) {
    Element& row = list.add_child("行");
    row.set_attribute("n", std::to_string(i));
    row.set_attribute("v", "<" + std::to_string(i % 7) + ">");
  }
  tree.add_child("Z");

  std::string streamed;
  std::size_t pieces = 0;
  StreamWriter w([&](std::string_view piece) {
    EXPECT_FALSE(piece.empty());
    streamed += piece;
    ++pieces;
  });
  w.declaration();
  w.open(Element("R"));
  w.open(a);  // with its leaf
  w.open(Element("L"));
  for (std::size_t i = 0; i < count; ++i) {
    const std::string n = std::to_string(i), v = "<" + std::to_string(i % 7) + ">";
    const std::pair<std::string_view, std::string_view> attributes[] = {{"n", n}, {"v", v}};
    w.empty_element("行", attributes);
  }
  w.close();
  w.close();
  w.element(Element("Z"));
  w.close();
  w.flush();
  EXPECT_EQ(streamed, document_text(tree));
  EXPECT_GT(pieces, 1u);
  EXPECT_THROW(w.close(), std::logic_error);
}

}  // namespace
}  // namespace zn::xml

/*
 * Builds Element trees and compares document_text output with expected text, each beginning with a
 * fixed declaration. The tests cover indentation, empty elements, escaping of special characters,
 * attribute order when an attribute is set again, and a 2000-level chain of nested elements.
 */
#include "xml/xml_writer.hpp"

#include <gtest/gtest.h>

namespace zn::xml {
namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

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
  // Attributes keep the order they were set (y before x), and each level indents two more spaces.
  // An element without children or text is written as an open and close tag pair, never
  // self-closed.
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
    EXPECT_EQ(document_text(root), std::string(kDeclaration) + "<R a=\"" + c.out + "\">" + c.out + "</R>\n") << c.in;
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
  // The innermost N sits at depth 2000, so it is indented by 4000 spaces.
  EXPECT_NE(text.find(std::string(2 * 2000, ' ') + "<N></N>\n"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 5), "</R>\n");
}

}  // namespace
}  // namespace zn::xml

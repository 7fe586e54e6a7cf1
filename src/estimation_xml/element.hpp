// The in-memory tree of an estimation XML document: elements with a tag, attributes in the
// order they were set, an optional text and children in the order they were added. The tree
// owns its texts; nothing refers into it from outside, so it can be moved freely.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zn::xml {

class Element {
 public:
  Element() = default;
  explicit Element(std::string tag) : tag_(std::move(tag)) {}

  const std::string& tag() const { return tag_; }
  const std::string& text() const { return text_; }
  const std::vector<std::pair<std::string, std::string>>& attributes() const { return attributes_; }
  const std::vector<Element>& children() const { return children_; }

  void set_text(std::string text) { text_ = std::move(text); }
  // Setting a name that is already present replaces its value in place, so an attribute's
  // position is that of its first setting.
  void set_attribute(std::string_view name, std::string value);
  // Appends a child and returns it; the reference stays valid until the next child is added.
  Element& add_child(std::string tag);
  // Appends a child with only text.
  Element& add_leaf(std::string tag, std::string text);
  void add_child(Element child) { children_.push_back(std::move(child)); }

  // The first child of that tag, or nullptr.
  const Element* find(std::string_view tag) const;

  bool operator==(const Element&) const = default;

 private:
  std::string tag_;
  std::string text_;
  std::vector<std::pair<std::string, std::string>> attributes_;
  std::vector<Element> children_;
};

}  // namespace zn::xml

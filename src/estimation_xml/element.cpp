/*
 * Implements the element tree's mutators and lookup. Attributes and children are kept in vectors,
 * so insertion order is preserved and every search is a linear scan.
 */
#include "estimation_xml/element.hpp"

namespace zn::xml {

void Element::set_attribute(std::string_view name, std::string value) {
  for (auto& [n, v] : attributes_)
    if (n == name) {
      v = std::move(value);
      return;
    }
  attributes_.emplace_back(std::string(name), std::move(value));
}

Element& Element::add_child(std::string tag) { return children_.emplace_back(std::move(tag)); }

Element& Element::add_leaf(std::string tag, std::string text) {
  Element& e = children_.emplace_back(std::move(tag));
  e.text_ = std::move(text);
  return e;
}

// Scans the children in the order they were added, so when several children share a tag the
// earliest one is returned.
const Element* Element::find(std::string_view tag) const {
  for (const Element& c : children_)
    if (c.tag_ == tag) return &c;
  return nullptr;
}

}  // namespace zn::xml

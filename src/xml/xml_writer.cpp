/*
 * Writes an Element tree as indented XML text, after an XML declaration line. write_document walks
 * the tree depth-first with an explicit stack of frames, and each frame remembers which child is
 * next. Start tags, attribute values and element text all pass through append_escaped, which
 * replaces &, <, > and " with entity references. document_text is a convenience wrapper that
 * returns the result in a fresh string.
 */
#include "xml/xml_writer.hpp"

#include <string_view>
#include <utility>
#include <vector>

namespace zn::xml {
namespace {

// Appends unchanged runs between special characters in one piece: for "a<b" it appends "a", then
// "&lt;", and the tail "b" is added after the loop.
void append_escaped(std::string& out, std::string_view text) {
  std::size_t from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string_view rep;
    switch (text[i]) {
      case '&': rep = "&amp;"; break;
      case '<': rep = "&lt;"; break;
      case '>': rep = "&gt;"; break;
      case '"': rep = "&quot;"; break;
      default: continue;
    }
    out.append(text.substr(from, i - from));
    out.append(rep);
    from = i + 1;
  }
  // Appends whatever follows the last replaced character, or the whole text when nothing was
  // replaced.
  out.append(text.substr(from));
}

void append_start_tag(std::string& out, const Element& e) {
  out += '<';
  out += e.tag();
  for (const auto& [name, value] : e.attributes()) {
    out += ' ';
    out += name;
    out += "=\"";
    append_escaped(out, value);
    out += '"';
  }
  out += '>';
}

void append_end_tag(std::string& out, const Element& e) {
  out += "</";
  out += e.tag();
  out += '>';
}

}  // namespace

// An element with no children is closed on its start line. An element with children writes its end
// tag, at two spaces per depth, only after its last child has been popped.
void write_document(const Element& root, std::string& out) {
  out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  // An explicit stack instead of recursion: the depth of a document is bounded by the tree
  // code's five levels today, but the writer should not rely on what the builders make.
  struct Frame {
    const Element* element;
    std::size_t depth;
    std::size_t next_child;
  };
  std::vector<Frame> stack;
  stack.push_back({&root, 0, 0});
  while (!stack.empty()) {
    Frame& f = stack.back();
    const Element& e = *f.element;
    // A next_child of 0 means the element's start tag has not been written yet. Later visits come
    // back only to push the next child or to close the element.
    if (f.next_child == 0) {
      out.append(2 * f.depth, ' ');
      append_start_tag(out, e);
      append_escaped(out, e.text());
      if (e.children().empty()) {
        append_end_tag(out, e);
        out += '\n';
        stack.pop_back();
        continue;
      }
      out += '\n';
    }
    if (f.next_child < e.children().size()) {
      // next_child is advanced through f before push_back, because the push may reallocate the
      // stack and leave f dangling.
      const Element* child = &e.children()[f.next_child++];
      const std::size_t depth = f.depth + 1;
      stack.push_back({child, depth, 0});  // invalidates f
      continue;
    }
    // Every child has been written, so the end tag goes at the element's own indentation.
    out.append(2 * f.depth, ' ');
    append_end_tag(out, e);
    out += '\n';
    stack.pop_back();
  }
}

std::string document_text(const Element& root) {
  std::string out;
  write_document(root, out);
  return out;
}

}  // namespace zn::xml

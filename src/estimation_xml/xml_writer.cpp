#include "estimation_xml/xml_writer.hpp"

#include <array>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/xml_chars.hpp"

namespace zn::xml {
namespace {

// What the writer does with each byte of a text: most are copied as they are; the four
// markup characters are escaped; a control character that XML 1.0 does not allow (all below
// U+0020 except tab, LF and CR) is replaced; a byte of 0x80 and above starts a multi-byte
// sequence that has to be checked.
enum ByteAction : unsigned char { COPY, ESCAPE, REPLACE, MULTIBYTE };

// A reader reads a CR written as it is as a line end (CR LF as one LF), so a CR is written as
// a character reference, which it keeps.
constexpr std::array<ByteAction, 256> BYTE_ACTION = [] {
  std::array<ByteAction, 256> a{};
  for (int b = 0; b < 0x20; ++b) a[b] = REPLACE;
  a['\t'] = a['\n'] = COPY;
  a['&'] = a['<'] = a['>'] = a['"'] = a['\r'] = ESCAPE;
  for (int b = 0x80; b < 0x100; ++b) a[b] = MULTIBYTE;
  return a;
}();

// In an attribute value a reader turns every tab, LF and CR written as it is into a space
// (and CR LF into one space), so the value read back would differ: those three are written as
// character references, which a reader keeps.
constexpr std::array<ByteAction, 256> ATTRIBUTE_BYTE_ACTION = [] {
  std::array<ByteAction, 256> a = BYTE_ACTION;
  a['\t'] = a['\n'] = ESCAPE;
  return a;
}();

// Written for every character XML 1.0 does not allow and for every ill-formed piece of
// UTF-8: the importing system refuses the whole file for a single such character, and a
// run must never report success with a file that will be refused.
using xml_chars::REPLACEMENT;
using xml_chars::allowed_sequence;


// Kana and kanji, most of a Japanese document, are three-byte characters whose lead bytes
// E1 to EC allow every continuation byte: checked here without the general decoding.
inline bool common_three_byte(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  return byte(i) >= 0xE1 && byte(i) <= 0xEC && i + 2 < text.size() && (byte(i + 1) & 0xC0) == 0x80 &&
         (byte(i + 2) & 0xC0) == 0x80;
}

}  // namespace

namespace {

void append_escaped_by(const std::array<ByteAction, 256>& action, std::string& out, std::string_view text) {
  std::size_t from = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    std::string_view rep;
    std::size_t skip = 1;
    switch (action[static_cast<unsigned char>(text[i])]) {
      case COPY: ++i; continue;
      case MULTIBYTE:
        if (const std::size_t n = common_three_byte(text, i) ? 3 : allowed_sequence(text, i, skip)) {
          i += n;
          continue;
        }
        rep = REPLACEMENT;
        break;
      case REPLACE: rep = REPLACEMENT; break;
      case ESCAPE:
        switch (text[i]) {
          case '&': rep = "&amp;"; break;
          case '<': rep = "&lt;"; break;
          case '>': rep = "&gt;"; break;
          case '\t': rep = "&#9;"; break;
          case '\n': rep = "&#10;"; break;
          case '\r': rep = "&#13;"; break;
          default: rep = "&quot;"; break;
        }
        break;
    }
    out.append(text.substr(from, i - from));
    out.append(rep);
    i += skip;
    from = i;
  }
  out.append(text.substr(from));
}

}  // namespace

void append_escaped(std::string& out, std::string_view text) { append_escaped_by(BYTE_ACTION, out, text); }

void append_escaped_attribute(std::string& out, std::string_view text) {
  append_escaped_by(ATTRIBUTE_BYTE_ACTION, out, text);
}

void append_attribute(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  append_escaped_attribute(out, value);
  out += '"';
}

namespace {

template <class Attributes>
void append_start_tag(std::string& out, std::string_view tag, const Attributes& attributes) {
  out += '<';
  out += tag;
  for (const auto& [name, value] : attributes) append_attribute(out, name, value);
  out += '>';
}

void append_start_tag(std::string& out, const Element& e) { append_start_tag(out, e.tag(), e.attributes()); }

void append_end_tag(std::string& out, const Element& e) {
  out += "</";
  out += e.tag();
  out += '>';
}

constexpr std::string_view DECLARATION = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

// Appends `e` and everything below it, `e` indented by `depth` steps.
void append_element(std::string& out, const Element& e, std::size_t depth) {
  // An explicit stack instead of recursion: the depth of a document is bounded by the tree
  // code's five levels today, but the writer should not rely on what the builders make.
  struct Frame {
    const Element* element;
    std::size_t depth;
    std::size_t next_child;
  };
  std::vector<Frame> stack;
  stack.push_back({&e, depth, 0});
  while (!stack.empty()) {
    Frame& f = stack.back();
    const Element& at = *f.element;
    if (f.next_child == 0) {
      out.append(2 * f.depth, ' ');
      append_start_tag(out, at);
      append_escaped(out, at.text());
      if (at.children().empty()) {
        append_end_tag(out, at);
        out += '\n';
        stack.pop_back();
        continue;
      }
      out += '\n';
    }
    if (f.next_child < at.children().size()) {
      const Element* child = &at.children()[f.next_child++];
      const std::size_t child_depth = f.depth + 1;
      stack.push_back({child, child_depth, 0});  // invalidates f
      continue;
    }
    out.append(2 * f.depth, ' ');
    append_end_tag(out, at);
    out += '\n';
    stack.pop_back();
  }
}

}  // namespace

void write_document(const Element& root, std::string& out) {
  out += DECLARATION;
  append_element(out, root, 0);
}

StreamWriter::StreamWriter(std::function<void(std::string_view)> emit) : emit_(std::move(emit)) {
  buffer_.reserve(2 * CHUNK);
}

void StreamWriter::declaration() {
  buffer_ += DECLARATION;
}

void StreamWriter::element(const Element& e) {
  append_element(buffer_, e, open_.size());
  if (buffer_.size() >= CHUNK) flush();
}

void StreamWriter::open(const Element& e) {
  buffer_.append(2 * open_.size(), ' ');
  append_start_tag(buffer_, e);
  append_escaped(buffer_, e.text());
  buffer_ += '\n';
  open_.push_back(e.tag());
  for (const Element& child : e.children()) element(child);
}

void StreamWriter::empty_element(std::string_view tag,
                                 std::span<const std::pair<std::string_view, std::string_view>> attributes) {
  buffer_.append(2 * open_.size(), ' ');
  append_start_tag(buffer_, tag, attributes);
  buffer_ += "</";
  buffer_ += tag;
  buffer_ += ">\n";
  if (buffer_.size() >= CHUNK) flush();
}

void StreamWriter::empty_element(std::string_view tag, std::string_view attribute_markup) {
  buffer_.append(2 * open_.size(), ' ');
  buffer_ += '<';
  buffer_ += tag;
  buffer_ += attribute_markup;
  buffer_ += "></";
  buffer_ += tag;
  buffer_ += ">\n";
  if (buffer_.size() >= CHUNK) flush();
}

void StreamWriter::close() {
  if (open_.empty()) throw std::logic_error("no element is open");
  buffer_.append(2 * (open_.size() - 1), ' ');
  buffer_ += "</";
  buffer_ += open_.back();
  buffer_ += ">\n";
  open_.pop_back();
}

void StreamWriter::flush() {
  if (buffer_.empty()) return;
  emit_(buffer_);
  buffer_.clear();
}

std::string document_text(const Element& root) {
  std::string out;
  write_document(root, out);
  return out;
}

}  // namespace zn::xml

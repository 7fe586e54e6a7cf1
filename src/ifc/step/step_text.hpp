// The STEP text of instances and values as the reader gives it back: white space and comments
// dropped, type and entity names in schema case. Writing it out is also how a text is checked,
// since every item has to be read to be written.
#pragma once

#include <string>

#include "ifc/step/detail.hpp"

namespace zn::step::detail {

// What writing a text checks besides its form (lists and typed values closed, items separated,
// nesting within kMaxDepth).
enum class TextCheck {
  FORM,    // nothing more: a written value is only moved into the output
  VALUES,  // every number decoded, every reference resolved, and every instance of a known
           // entity writing at least the attributes the entity declares
};

// Appends the text of token t, which stands in instance `owner`, at nesting `depth`.
void normalized(const FileData& f, const Token& t, uint32_t owner, std::string* out, int depth, TextCheck check);

// Instance i's text from '#' on; also checks the ';' after its attribute list.
std::string instance_text(const FileData& f, uint32_t i, TextCheck check);

}  // namespace zn::step::detail

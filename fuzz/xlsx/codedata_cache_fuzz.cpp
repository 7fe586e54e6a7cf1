// Fuzzes the tree-code cache decoder: any bytes either read back as a table whose columns
// all have the table's length, or are refused.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "codedata/codedata_cache.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto t = zn::parse_codedata_cache(std::string_view(reinterpret_cast<const char*>(data), size));
  if (t)
    for (std::size_t c = 0; c < t->column_count(); ++c)
      if (t->column(c).size() != t->row_count()) __builtin_trap();
  return 0;
}

// Feeds arbitrary bytes to the text helpers that read outside input: trimming, the number
// tests, decimal rounding and width folding. They must never crash or hang.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "shared/const.hpp"
#include "shared/decimal.hpp"
#include "shared/util.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)zn::trim(text);
  (void)zn::is_float(text);
  (void)zn::matches_numeric(text);
  (void)zn::normalize_to_full(text);
  (void)zn::extract_files(text);
  try {
    (void)zn::round_half_up(text);
  } catch (const std::invalid_argument&) {
  }
  if (auto d = zn::Decimal::parse(text)) {
    zn::Decimal s = *d + *d;
    (void)s.to_string();
  }
  return 0;
}

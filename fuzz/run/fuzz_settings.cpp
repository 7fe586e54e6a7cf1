// Feeds arbitrary bytes to the settings reader as the bytes of data/config.json, then writes
// what it read and reads that again. Whatever the file holds, nothing may crash or hang, the
// written text must read back as the same value, and writing that value again must give the
// same bytes: a run rewrites the file every time, so any drift would grow run after run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "run/settings.hpp"

namespace {

[[noreturn]] void fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "%s\n--- written ---\n%s\n", what, text.c_str());
  std::abort();
}

// Written, read back, written again: the same value and the same bytes.
void round_trip(const zn::Settings& value) {
  const std::string written = zn::config_text(value);
  const std::optional<zn::Settings> again = zn::parse_config_text(written);
  if (!again) fail("the written settings do not read back", written);
  if (*again != value) fail("the written settings read back as another value", written);
  if (zn::config_text(*again) != written) fail("writing the settings again gives other bytes", written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<zn::Settings> file = zn::parse_config_text(text);
  if (file) round_trip(*file);
  // What a run keeps of the file: the checked settings, written back as every run does.
  const zn::Settings settings = zn::checked_settings(std::move(file), "codedata_202501_01.xlsx");
  round_trip(settings);
  (void)zn::bcf_requested(settings);
  (void)zn::civil_types_enabled(settings);
  (void)zn::saved_codedata_index(settings, {"codedata_202404_01.xlsx", "codedata_202501_01.xlsx"});
  return 0;
}

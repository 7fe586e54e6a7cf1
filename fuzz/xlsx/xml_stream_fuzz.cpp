// Fuzzes the fast XML scanner against the general parser: whatever the scanner reads, the
// general parser must read too, with exactly the same calls to the handler. (What the
// scanner leaves to the general parser needs no check: the reader then uses the latter.)
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "stored_zip.hpp"
#include "xlsx/xlsx_error.hpp"
#include "xlsx/xml_stream.hpp"
#include "xlsx/zip_archive.hpp"

namespace {

using namespace zn::xlsx_detail;

// Writes down every call, texts joined; text is wanted only inside elements named "v" or
// "t" below the root, as the sheet reader wants it, so that switching it on and off is fuzzed.
class Recorder : public XmlHandler {
 public:
  std::vector<std::string> calls;
  void start(std::string_view local, const char** attrs) override {
    std::string s = "<" + std::string(local);
    for (const char** a = attrs; *a; a += 2) s += " " + std::string(a[0]) + "=[" + a[1] + "]";
    calls.push_back(std::move(s));
    ++depth_;
    if (depth_ > 1) want_text(local == "v" || local == "t");
  }
  void end(std::string_view local) override {
    calls.push_back("/" + std::string(local));
    --depth_;
    want_text(depth_ <= 1);
  }
  void text(std::string_view s) override {
    if (!calls.empty() && calls.back().rfind("#", 0) == 0) calls.back() += s;
    else calls.push_back("#" + std::string(s));
  }

 private:
  int depth_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view xml(reinterpret_cast<const char*>(data), size);
  Recorder fast;
  if (!parse_xml_fast(xml, fast)) return 0;
  const std::string zip = stored_zip({{"part.xml", std::string(xml)}});
  if (zip.empty()) return 0;
  ZipArchive archive = ZipArchive::open_memory(zip.data(), zip.size(), std::uint64_t{1} << 30);
  Recorder general;
  try {
    parse_part(archive, "part.xml", general, XmlNames::PREFIXED);
  } catch (const zn::XlsxReadError&) {
    __builtin_trap();  // the scanner read what the general parser refuses
  }
  if (general.calls != fast.calls) __builtin_trap();
  Recorder from_part;  // the same through the archive
  if (!parse_part_fast(archive, "part.xml", from_part) || from_part.calls != fast.calls) __builtin_trap();
  return 0;
}

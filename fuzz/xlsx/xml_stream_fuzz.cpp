// Fuzzes the fast XML scanner against the general parser: whatever the scanner reads, the
// general parser must read too, with exactly the same calls to the handler. (What the
// scanner leaves to the general parser needs no check: the reader then uses the latter.)
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

std::string stored_zip(std::string_view xml) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
  zip_error_fini(&err);
  if (!src) return {};
  zip_source_keep(src);
  zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, nullptr);
  if (!za) {
    zip_source_free(src);
    return {};
  }
  zip_source_t* s = zip_source_buffer(za, xml.data(), xml.size(), 0);
  const zip_int64_t idx = s ? zip_file_add(za, "part.xml", s, 0) : -1;
  if (idx < 0 && s) zip_source_free(s);
  if (idx >= 0) zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_STORE, 0);
  std::string out;
  if (zip_close(za) != 0) {
    zip_discard(za);
  } else if (zip_source_open(src) == 0) {
    char buf[65536];
    for (zip_int64_t n; (n = zip_source_read(src, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    zip_source_close(src);
  }
  zip_source_free(src);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view xml(reinterpret_cast<const char*>(data), size);
  Recorder fast;
  if (!parse_xml_fast(xml, fast)) return 0;
  const std::string zip = stored_zip(xml);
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

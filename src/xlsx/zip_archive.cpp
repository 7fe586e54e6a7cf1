/*
 * Opens a workbook's zip container through libzip, from a file or from a memory buffer, and reads
 * its parts with bounded inflation. Both openers check the input first, build a libzip source
 * through open_archive, turn any libzip failure into an XlsxReadError of a fitting kind, and then
 * refuse archives in which two entry names differ only in ASCII case. Every later lookup uses
 * zip_name_locate with ZIP_FL_NOCASE, so that refusal is what makes each lookup point to one
 * entry. open hands out a ZipEntryStream that counts inflated bytes and throws once they pass the
 * declared size, the configured bound or the inflation ratio; read_all drains such a stream.
 */
#include "xlsx/zip_archive.hpp"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

namespace zn::xlsx_detail {

namespace {

using Kind = XlsxReadError::Kind;

// Falls back to a fixed text when libzip gives no message, so the formatted errors never receive a
// null pointer.
std::string zip_error_text(zip_error_t* e) {
  const char* s = zip_error_strerror(e);
  return s ? s : "unknown zip error";
}

// Sorts libzip's error code into the reader's kinds: a missing file, a file that is not a zip, an
// I/O failure, and anything else as a damaged archive.
[[noreturn]] void throw_open_error(const std::string& label, zip_error_t* e) {
  int code = zip_error_code_zip(e);
  std::string detail = zip_error_text(e);
  switch (code) {
    case ZIP_ER_NOENT: throw XlsxReadError(Kind::FILE_NOT_FOUND, fmt::format("{}: no such file", label));
    case ZIP_ER_NOZIP:
      throw XlsxReadError(Kind::NOT_A_WORKBOOK, fmt::format("{}: not an XLSX workbook (not a zip archive)", label));
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
    // For these I/O codes the system errno tells a vanished file apart from one that exists but
    // cannot be read.
    case ZIP_ER_SEEK:
      // Gone between the look at the folder and the opening: still "no such file".
      if (zip_error_code_system(e) == ENOENT)
        throw XlsxReadError(Kind::FILE_NOT_FOUND, fmt::format("{}: no such file", label));
      throw XlsxReadError(Kind::UNREADABLE, fmt::format("{}: cannot be read: {}", label, detail));
    default:
      throw XlsxReadError(Kind::DAMAGED, fmt::format("{}: damaged zip archive: {}", label, detail));
  }
}

}  // namespace

ZipArchive::ZipArchive(zip* za, std::string label, std::uint64_t max_part_size)
    : za_(za), label_(std::move(label)), max_part_size_(max_part_size) {}

// The source is left with a null handle, so its destructor does not discard the archive now owned
// here.
ZipArchive::ZipArchive(ZipArchive&& o) noexcept
    : za_(std::exchange(o.za_, nullptr)), label_(std::move(o.label_)), max_part_size_(o.max_part_size_) {}

ZipArchive& ZipArchive::operator=(ZipArchive&& o) noexcept {
  if (this != &o) {
    // The archive held so far is discarded before another is taken over, and the self-move guard
    // above keeps it from being discarded while it is still in use.
    if (za_) zip_discard(za_);
    za_ = std::exchange(o.za_, nullptr);
    label_ = std::move(o.label_);
    max_part_size_ = o.max_part_size_;
  }
  return *this;
}

ZipArchive::~ZipArchive() {
  if (za_) zip_discard(za_);
}

namespace {

// Makes a source with `make` and opens an archive over it; the archive takes the source
// over, and a failure of either step is thrown with the libzip reason.
template <class MakeSource>
zip_t* open_archive(const std::string& label, MakeSource make) {
  // Fini finalizes err on every path, including the throws from throw_open_error, so libzip's
  // error strings are always released.
  zip_error_t err;
  zip_error_init(&err);
  struct Fini {
    zip_error_t* e;
    ~Fini() { zip_error_fini(e); }
  } fini{&err};
  zip_source_t* src = make(&err);
  if (!src) throw_open_error(label, &err);
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &err);
  if (!za) {
    // libzip leaves the source with the caller when zip_open_from_source fails, so it is freed
    // here; on success the archive owns it.
    zip_source_free(src);
    throw_open_error(label, &err);
  }
  return za;
}

}  // namespace

ZipArchive ZipArchive::open_file(const std::filesystem::path& path, std::uint64_t max_part_size) {
  namespace fs = std::filesystem;
  std::string label = path.filename().string();
  std::error_code ec;
  // The error_code overloads do not throw; when the status or size cannot be found, the checks
  // below are skipped and libzip's own open reports the problem.
  const fs::file_status st = fs::status(path, ec);
  if (st.type() == fs::file_type::not_found)
    throw XlsxReadError(Kind::FILE_NOT_FOUND, fmt::format("{}: no such file", label));
  if (st.type() == fs::file_type::directory)
    throw XlsxReadError(Kind::NOT_A_WORKBOOK, fmt::format("{}: is a folder, not an XLSX workbook", label));
  // The empty-file test fires only when the size query succeeded (ec clear), so a failed query is
  // not mistaken for an empty file.
  if (st.type() == fs::file_type::regular && fs::file_size(path, ec) == 0 && !ec)
    throw XlsxReadError(Kind::NOT_A_WORKBOOK, fmt::format("{}: not an XLSX workbook (the file is empty)", label));
  // Offset 0 with length -1 takes the file from its start to its end.
  zip_t* za = open_archive(label, [&](zip_error_t* e) { return zip_source_file_create(path.c_str(), 0, -1, e); });
  ZipArchive archive(za, std::move(label), max_part_size);
  // This runs after the archive object exists, so if it throws, the destructor still discards the
  // libzip handle.
  archive.refuse_repeated_names();
  return archive;
}

ZipArchive ZipArchive::open_memory(const void* data, std::size_t size, std::uint64_t max_part_size) {
  std::string label = "<memory>";
  // An empty buffer would open as an empty archive; as a file it is simply not a workbook.
  if (size == 0)
    throw XlsxReadError(Kind::NOT_A_WORKBOOK, fmt::format("{}: not an XLSX workbook (the file is empty)", label));
  // With freep 0 libzip does not free the buffer, so the caller's data must stay alive for as long
  // as the archive is used.
  zip_t* za = open_archive(label, [&](zip_error_t* e) { return zip_source_buffer_create(data, size, 0, e); });
  ZipArchive archive(za, std::move(label), max_part_size);
  archive.refuse_repeated_names();
  return archive;
}

void ZipArchive::refuse_repeated_names() const {
  const zip_int64_t count = zip_get_num_entries(za_, 0);
  std::unordered_set<std::string> seen;
  // zip_get_num_entries returns -1 on error; clamping to zero keeps the reserve from receiving a
  // huge unsigned count, and the loop then runs no times.
  seen.reserve(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
  for (zip_int64_t i = 0; i < count; ++i) {
    // ZIP_FL_ENC_RAW gives the name as stored, without conversion, so names are compared byte for
    // byte apart from case.
    const char* name = zip_get_name(za_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (!name) continue;  // an entry without a name is no part anyone can ask for
    std::string key(name);
    // Only ASCII letters are folded: "xl/Sheet1.xml" and "xl/sheet1.xml" both become
    // "xl/sheet1.xml", and the second entry with that key is refused.
    for (char& c : key)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!seen.insert(std::move(key)).second)
      throw XlsxReadError(Kind::DAMAGED,
                          fmt::format("{}: damaged zip archive: two entries are named {}", label_, name));
  }
}

bool ZipArchive::has(const std::string& name) const { return zip_name_locate(za_, name.c_str(), ZIP_FL_NOCASE) >= 0; }

namespace {

// The archive's entry for a part, its name compared without regard to case; false when there
// is none or it cannot be examined.
bool stat_part(zip_t* za, const std::string& name, zip_stat_t& st) {
  const zip_int64_t idx = zip_name_locate(za, name.c_str(), ZIP_FL_NOCASE);
  zip_stat_init(&st);
  return idx >= 0 && zip_stat_index(za, static_cast<zip_uint64_t>(idx), 0, &st) == 0;
}

}  // namespace

std::uint64_t ZipArchive::declared_size(const std::string& name) const {
  zip_stat_t st;
  // 0 both when the part is missing and when its header gives no size.
  return stat_part(za_, name, st) && (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
}

std::uint64_t ZipArchive::compressed_size(const std::string& name) const {
  zip_stat_t st;
  if (!stat_part(za_, name, st)) return 0;
  // With no compressed size, the declared size stands in, which makes the ratio look like one to
  // one.
  if (st.valid & ZIP_STAT_COMP_SIZE) return st.comp_size;
  return (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
}

std::uint64_t ZipArchive::inflate_bound(const std::string& name) const {
  zip_stat_t st;
  if (!stat_part(za_, name, st) || !(st.valid & ZIP_STAT_SIZE)) return 0;
  // Example: 50 MB declared, a 100 MB limit and 100 KB compressed give min(50 MB, max(4 MiB, 10
  // MB)) = 10 MB; with 10 KB compressed, 100 × 10 KB = 1 MB falls below the grace size and the
  // bound becomes 4 MiB.
  std::uint64_t bound = std::min(st.size, max_part_size_);
  if (st.valid & ZIP_STAT_COMP_SIZE)
    bound = std::min(bound, std::max(INFLATE_GRACE_BYTES, st.comp_size * MAX_INFLATE_RATIO));
  return bound;
}

ZipEntryStream ZipArchive::open(const std::string& name) const {
  zip_int64_t idx = zip_name_locate(za_, name.c_str(), ZIP_FL_NOCASE);
  if (idx < 0) throw XlsxReadError(Kind::DAMAGED, fmt::format("{}: the part {} is missing", label_, name));
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za_, static_cast<zip_uint64_t>(idx), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
    throw XlsxReadError(Kind::DAMAGED, fmt::format("{}: the part {} cannot be examined: {}", label_, name,
                                                   zip_strerror(za_)));
  // The declared size is checked against the limit before any byte is inflated.
  if (st.size > max_part_size_)
    throw XlsxReadError(Kind::TOO_LARGE, fmt::format("{}: the part {} declares {} bytes, more than the {} bytes "
                                                     "this reader accepts",
                                                     label_, name, st.size, max_part_size_));
  zip_file_t* f = zip_fopen_index(za_, static_cast<zip_uint64_t>(idx), 0);
  if (!f)
    throw XlsxReadError(Kind::DAMAGED,
                        fmt::format("{}: the part {} cannot be opened: {}", label_, name, zip_strerror(za_)));
  // Without a known compressed size the ratio cannot be judged; the other bounds still hold.
  const std::uint64_t compressed = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : st.size;
  return ZipEntryStream(f, name, label_, st.size, max_part_size_, compressed);
}

std::string ZipArchive::read_all(const std::string& name) const {
  ZipEntryStream s = open(name);
  std::string out;
  // The buffer is sized from the header, which open already held within max_part_size_; a part
  // that ends early is trimmed below.
  out.resize(static_cast<std::size_t>(s.declared_size()));
  std::size_t got = 0;
  while (got < out.size()) {
    std::size_t n = s.read(out.data() + got, out.size() - got);
    if (n == 0) break;
    got += n;
  }
  out.resize(got);
  // One more read proves that the part ends where its header says (read() throws if not).
  char extra;
  s.read(&extra, 1);
  return out;
}

ZipEntryStream::ZipEntryStream(zip_file* f, std::string name, std::string label, std::uint64_t declared,
                               std::uint64_t limit, std::uint64_t compressed)
    : f_(f),
      name_(std::move(name)),
      label_(std::move(label)),
      declared_(declared),
      limit_(limit),
      compressed_(compressed) {}

// The moved-from stream keeps a null file handle, so only one destructor closes the zip file.
ZipEntryStream::ZipEntryStream(ZipEntryStream&& o) noexcept
    : f_(std::exchange(o.f_, nullptr)),
      name_(std::move(o.name_)),
      label_(std::move(o.label_)),
      declared_(o.declared_),
      limit_(o.limit_),
      compressed_(o.compressed_),
      total_(o.total_) {}

ZipEntryStream::~ZipEntryStream() {
  if (f_) zip_fclose(f_);
}

std::size_t ZipEntryStream::read(char* buf, std::size_t n) {
  zip_int64_t got = zip_fread(f_, buf, n);
  if (got < 0)
    throw XlsxReadError(Kind::DAMAGED, fmt::format("{}: the part {} cannot be inflated: {}", label_, name_,
                                                   zip_file_strerror(f_)));
  // total_ counts every byte inflated so far across all calls, so each check judges the whole part
  // rather than one chunk.
  total_ += static_cast<std::uint64_t>(got);
  // A part must not inflate past the size its header declares: that is either damage or a
  // decompression bomb, and both end the reading before memory or time run away.
  if (total_ > declared_ || total_ > limit_)
    throw XlsxReadError(Kind::DAMAGED, fmt::format("{}: the part {} inflates beyond its declared size of {} bytes",
                                                   label_, name_, declared_));
  // Dividing instead of multiplying keeps the product compressed_ × ratio from overflowing. With
  // compressed_ = 100000, it throws once total_ reaches 10,000,100, as 10,000,100 / 100 = 100,001;
  // at 10,000,000 it does not. Below the 4 MiB grace size any ratio passes.
  if (total_ > INFLATE_GRACE_BYTES && total_ / MAX_INFLATE_RATIO >= compressed_ + 1)
    throw XlsxReadError(Kind::TOO_LARGE,
                        fmt::format("{}: the part {} inflates to more than {} times its compressed size of {} bytes, "
                                    "more than this reader accepts",
                                    label_, name_, MAX_INFLATE_RATIO, compressed_));
  return static_cast<std::size_t>(got);
}

}  // namespace zn::xlsx_detail

// Read-only access to the parts of a workbook's zip container, with bounded inflation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "xlsx/xlsx_error.hpp"

struct zip;
struct zip_file;

namespace zn::xlsx_detail {

class ZipEntryStream;

class ZipArchive {
 public:
  // `max_part_size` bounds what any one part may inflate to, whatever its header claims.
  static ZipArchive open_file(const std::filesystem::path& path, std::uint64_t max_part_size);
  static ZipArchive open_memory(const void* data, std::size_t size, std::uint64_t max_part_size);

  ZipArchive(ZipArchive&&) noexcept;
  ZipArchive& operator=(ZipArchive&&) noexcept;
  ~ZipArchive();

  // Part names compare without regard to case, as the package format requires. Opening
  // refuses an archive in which two entries have the same name in this sense.
  bool has(const std::string& name) const;
  // The uncompressed size the part's header declares (0 when the part is missing).
  std::uint64_t declared_size(const std::string& name) const;
  // The size the part takes in the archive (0 when the part is missing).
  std::uint64_t compressed_size(const std::string& name) const;
  // What the part can inflate to at most: its declared size, within the bounds read()
  // enforces (the configured size, and the inflation ratio past the grace size).
  std::uint64_t inflate_bound(const std::string& name) const;
  ZipEntryStream open(const std::string& name) const;
  // The whole part as text; for the small parts (relationships, workbook, styles).
  std::string read_all(const std::string& name) const;

  // The label used in error texts (the file name, or "<memory>").
  const std::string& label() const { return label_; }

 private:
  ZipArchive(zip* za, std::string label, std::uint64_t max_part_size);
  // Parts are looked up by name without regard to case: an archive holding two entries of
  // one name (a second sheet1.xml appended by a careless tool, or a crafted file) could be
  // read from either, so it is refused as damaged.
  void refuse_repeated_names() const;
  zip* za_ = nullptr;
  std::string label_;
  std::uint64_t max_part_size_ = 0;
};

// No part may inflate to more than this many times its compressed size once it is past the
// grace size. Workbook parts deflate about ten to one; a part that inflates a hundredfold is
// a decompression bomb, and refusing it bounds every later cost by the size of the file.
inline constexpr std::uint64_t MAX_INFLATE_RATIO = 100;
inline constexpr std::uint64_t INFLATE_GRACE_BYTES = std::uint64_t{4} << 20;

// One part being inflated. read() throws XlsxReadError when the part is damaged or inflates
// past its declared size, the configured bound or the inflation ratio.
class ZipEntryStream {
 public:
  ZipEntryStream(ZipEntryStream&&) noexcept;
  ZipEntryStream& operator=(ZipEntryStream&&) = delete;
  ~ZipEntryStream();
  // Up to n bytes into buf; 0 at the end of the part.
  std::size_t read(char* buf, std::size_t n);
  const std::string& name() const { return name_; }
  std::uint64_t declared_size() const { return declared_; }

 private:
  friend class ZipArchive;
  ZipEntryStream(zip_file* f, std::string name, std::string label, std::uint64_t declared, std::uint64_t limit,
                 std::uint64_t compressed);
  zip_file* f_ = nullptr;
  std::string name_;
  std::string label_;
  std::uint64_t declared_ = 0;
  std::uint64_t limit_ = 0;
  std::uint64_t compressed_ = 0;
  std::uint64_t total_ = 0;
};

}  // namespace zn::xlsx_detail

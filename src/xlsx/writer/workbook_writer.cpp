/*
 * Writes a ZIP archive of deflated entries to a file, and builds the fixed XML parts and escaped
 * cell text of a workbook. ZipWriter streams each entry: begin_entry writes a provisional local
 * header; write takes the checksum and size on the caller's thread and queues a copy of the bytes
 * for a deflater thread; finish_entry rewrites the header with the real values, first moving the
 * data up when the large-file field is needed. close writes the central directory and end records,
 * adding ZIP64 records when a count, size or offset reaches large_from_. The mutex guards the
 * queue, spare buffers, busy flag, stop flag and error shared with the thread, and drain must run
 * before the caller's thread touches the deflate stream, the file buffer or the last entry.
 */
#include "xlsx/writer/workbook_writer.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "shared/xml_chars.hpp"

namespace zn::workbook_writer {
namespace {

constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kEndOfCentral = 0x06054b50;
constexpr std::uint32_t kZip64EndOfCentral = 0x06064b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
constexpr std::uint16_t kZip64Extra = 0x0001;
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint16_t kVersion = 20, kVersionZip64 = 45;
constexpr std::uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;  // 1980-01-01: the output does not depend on the clock
constexpr std::uint32_t kMax32 = 0xFFFFFFFF;
// Output space for one deflate call: 256 KiB.
constexpr std::size_t kOutChunk = 1 << 18;
// What is gathered before one write to the file.
constexpr std::size_t kFileBuffer = std::size_t{1} << 20;

// ZIP stores every field little-endian.
void le16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
void le32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void le64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
constexpr std::size_t kLocalHeaderSize = 30;
// 2 bytes of id and 2 of length, then two 8-byte sizes: 20 bytes.
constexpr std::uint64_t kLocalLargeExtraSize = 4 + 16;  // id, length, both sizes

constexpr std::string_view kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kMainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kRelationshipNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

}  // namespace

struct ZipWriter::Deflater {
  z_stream stream{};
  // Set only after deflateInit2 succeeds, so the destructor ends only a stream that was started.
  bool ready = false;
  ~Deflater() {
    if (ready) deflateEnd(&stream);
  }
};

ZipWriter::ZipWriter(const std::filesystem::path& path, std::uint64_t large_from)
    : ZipWriter(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666), path, large_from) {
  // Only this constructor owns the descriptor, so one handed to the other constructor stays open
  // after close and destruction.
  owns_fd_ = true;
}

ZipWriter::ZipWriter(int fd, const std::filesystem::path& name, std::uint64_t large_from)
    : path_(name),
      large_from_(std::min(large_from, kLargeFrom)),
      fd_(fd),
      deflater_(std::make_unique<Deflater>()),
      out_(kOutChunk) {
  // A failed open leaves its errno; EBADF stands in when errno is zero.
  if (fd_ < 0) fail(std::strerror(errno ? errno : EBADF));
  buffer_.reserve(kFileBuffer);
  // The fastest level: see the header.
  if (deflateInit2(&deflater_->stream, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    fail("cannot start deflate");
  deflater_->ready = true;
  // The thread starts last, once every member it uses exists.
  deflater_thread_ = std::thread([this] { deflate_loop(); });
}

ZipWriter::~ZipWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // With the queue cleared and stopping_ set, the thread ends after at most the chunk it holds,
    // and join waits for that, since the thread writes to the file descriptor before it is closed.
    chunks_.clear();  // an abandoned archive: what is left is not written
  }
  changed_.notify_all();
  deflater_thread_.join();
  if (owns_fd_ && fd_ >= 0) ::close(fd_);
}

// Chunks are few and large, so waiting on one lock per chunk costs nothing.
constexpr std::size_t kChunksAhead = 2;

void ZipWriter::deflate_loop() {
  for (;;) {
    std::string chunk;
    {
      std::unique_lock lock(mutex_);
      // The thread leaves only when stopping and the queue is empty.
      changed_.wait(lock, [&] { return stopping_ || !chunks_.empty(); });
      if (chunks_.empty()) return;  // stopping
      chunk = std::move(chunks_.front());
      chunks_.pop_front();
      // busy_ marks a chunk taken but not yet deflated, so drain also waits for it.
      busy_ = true;
    }
    changed_.notify_all();  // room for the next chunk
    std::exception_ptr error;
    try {
      deflate_chunk(chunk);
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      busy_ = false;
      // The first error is kept; queued chunks after it are dropped, and write and drain rethrow
      // it on the caller's thread.
      if (error && !error_) error_ = error;
      if (error_) chunks_.clear();
      chunk.clear();
      // The emptied string keeps its capacity and is reused by write for a later chunk.
      spare_.push_back(std::move(chunk));
    }
    changed_.notify_all();
  }
}

void ZipWriter::drain() {
  std::unique_lock lock(mutex_);
  // Returns once everything queued is deflated and appended, so the caller may then use the
  // stream, the buffer and the entry.
  changed_.wait(lock, [&] { return chunks_.empty() && !busy_; });
  if (error_) std::rethrow_exception(error_);
}

void ZipWriter::fail(const std::string& reason) const {
  throw std::runtime_error("cannot write " + path_.string() + ": " + reason);
}

void ZipWriter::write_at(std::uint64_t offset, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write is reported as ENOSPC; EINTR is retried and partial writes continue where
    // they stopped.
    if (n <= 0) fail(std::string("write failed: ") + std::strerror(n < 0 ? errno : ENOSPC));
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
}

void ZipWriter::flush_buffer() {
  // The buffer holds the bytes that end at position_, so they start at position_ minus its size.
  write_at(position_ - buffer_.size(), std::string_view(buffer_.data(), buffer_.size()));
  buffer_.clear();
}

// With 900 KiB buffered, 200 KiB more first flushes the buffer and then are buffered; 2 MiB are
// written straight after the flush. position_ counts both kinds.
void ZipWriter::append(std::string_view bytes) {
  if (buffer_.size() + bytes.size() > kFileBuffer) flush_buffer();
  if (bytes.size() >= kFileBuffer) {
    write_at(position_, bytes);
  } else {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  }
  position_ += bytes.size();
}

void ZipWriter::put(const std::string& bytes) { append(bytes); }

// The local header as it stands: before the entry's data, with zero sizes and checksum; after
// it, with the real ones, and with the large-file field when the sizes need it.
void ZipWriter::append_shared_fields(std::string& h, const Entry& e, std::uint16_t version) {
  le16(h, version);
  // Because the flag leaves out a data descriptor, the real sizes and checksum must be written
  // back into the local header later.
  le16(h, 0);  // flags: the sizes are in the local header, not in a descriptor after the data
  le16(h, kDeflated);
  // Modification time: midnight, fixed like the date.
  le16(h, 0);
  le16(h, kDosDate);
  le32(h, e.crc);
  // 0xFFFFFFFF tells a reader that the real value is in the ZIP64 extra field.
  le32(h, e.large_sizes ? kMax32 : static_cast<std::uint32_t>(e.compressed));
  le32(h, e.large_sizes ? kMax32 : static_cast<std::uint32_t>(e.size));
  le16(h, static_cast<std::uint16_t>(e.name.size()));
}

// The header's length depends only on large_sizes, so the rewrite in finish_entry fits over the
// first one exactly unless move_up has made room for the extra field.
std::string ZipWriter::local_header(const Entry& e) const {
  std::string h;
  le32(h, kLocalHeader);
  append_shared_fields(h, e, e.large_sizes ? kVersionZip64 : kVersion);
  le16(h, e.large_sizes ? static_cast<std::uint16_t>(kLocalLargeExtraSize) : 0);
  h += e.name;
  if (e.large_sizes) {
    le16(h, kZip64Extra);
    le16(h, 16);
    le64(h, e.size);
    le64(h, e.compressed);
  }
  return h;
}

void ZipWriter::begin_entry(std::string name) {
  // The deflater thread adds to the last entry's compressed size and writes to the file, so it
  // must be idle before a new entry is pushed or a header written.
  drain();
  if (in_entry_) finish_entry();
  Entry e;
  e.name = std::move(name);
  e.offset = position_;
  // Written with a zero checksum and zero sizes; finish_entry rewrites it.
  put(local_header(e));
  entries_.push_back(std::move(e));
  in_entry_ = true;
  // Each entry starts a new raw deflate stream.
  if (deflateReset(&deflater_->stream) != Z_OK) fail("cannot restart deflate");
}

void ZipWriter::deflate_out(int flush) {
  z_stream& s = deflater_->stream;
  Entry& e = entries_.back();
  int result;
  do {
    s.next_out = out_.data();
    s.avail_out = static_cast<uInt>(out_.size());
    result = deflate(&s, flush);
    if (result == Z_STREAM_ERROR) fail("deflate failed");
    const std::size_t n = out_.size() - s.avail_out;
    append(std::string_view(reinterpret_cast<const char*>(out_.data()), n));
    e.compressed += n;
  } while (s.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
}

// An entry must have been begun. The bytes are copied into a chunk, so the caller may reuse its
// buffer once write returns.
void ZipWriter::write(std::string_view bytes) {
  if (bytes.empty()) return;
  // The checksum is taken here, so that the deflater's thread, the slower of the two, only
  // deflates. The deflater writes only the entry's compressed size meanwhile.
  Entry& e = entries_.back();
  for (std::string_view rest = bytes; !rest.empty();) {
    // zlib counts in 32 bits; at most 1 GB at a time.
    const std::size_t n = std::min<std::size_t>(rest.size(), std::size_t{1} << 30);
    e.crc = static_cast<std::uint32_t>(crc32_z(e.crc, reinterpret_cast<const Bytef*>(rest.data()), n));
    rest.remove_prefix(n);
  }
  e.size += bytes.size();
  std::unique_lock lock(mutex_);
  // Wakes when a slot frees up or the deflater has failed.
  changed_.wait(lock, [&] { return chunks_.size() < kChunksAhead || error_; });
  if (error_) std::rethrow_exception(error_);
  std::string chunk;
  if (!spare_.empty()) {
    chunk = std::move(spare_.back());
    spare_.pop_back();
  }
  // assign reuses a spare string's capacity when there is one.
  chunk.assign(bytes);
  chunks_.push_back(std::move(chunk));
  lock.unlock();
  changed_.notify_all();
}

void ZipWriter::deflate_chunk(std::string_view bytes) {
  z_stream& s = deflater_->stream;
  while (!bytes.empty()) {
    // zlib counts in 32 bits; feed at most 1 GB at a time.
    const std::size_t n = std::min<std::size_t>(bytes.size(), std::size_t{1} << 30);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    s.avail_in = static_cast<uInt>(n);
    deflate_out(Z_NO_FLUSH);
    bytes.remove_prefix(n);
  }
}

void ZipWriter::end_entry() {
  drain();
  finish_entry();
}

void ZipWriter::finish_entry() {
  // Runs on the caller's thread, after a drain, and flushes the rest of the stream.
  deflate_out(Z_FINISH);
  in_entry_ = false;
  Entry& e = entries_.back();
  // Either size at or past large_from_ needs the ZIP64 field in the local header.
  if (e.size >= large_from_ || e.compressed >= large_from_) {
    // The plain header was written without room for the large-file field: make it.
    move_up(e.offset + kLocalHeaderSize + e.name.size(), kLocalLargeExtraSize);
    e.large_sizes = true;
  }
  // The header may still sit in the buffer; flushing first keeps a later flush from writing its
  // stale copy over the rewritten one.
  flush_buffer();
  write_at(e.offset, local_header(e));
}

void ZipWriter::move_up(std::uint64_t from, std::uint64_t by) {
  flush_buffer();
  // From the end backwards, so that no block overwrites bytes not yet moved.
  std::vector<char> block(std::size_t{4} << 20);
  for (std::uint64_t to = position_; to > from;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), to - from));
    to -= n;
    for (std::size_t got = 0; got < n;) {
      const ssize_t r = ::pread(fd_, block.data() + got, n - got, static_cast<off_t>(to + got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) fail("cannot move an entry's data");
      got += static_cast<std::size_t>(r);
    }
    write_at(to + by, std::string_view(block.data(), n));
  }
  // The gap at from keeps old bytes until the caller writes the header over it.
  position_ += by;
}

void ZipWriter::close() {
  drain();
  if (in_entry_) finish_entry();
  // Any value at or past large_from_ gets the 0xFFFFFFFF marker and its real value in the extra
  // field.
  auto field32 = [&](std::uint64_t v) { return v >= large_from_ ? kMax32 : static_cast<std::uint32_t>(v); };
  const std::uint64_t directory_offset = position_;
  std::string d;
  for (const Entry& e : entries_) {
    const bool large_offset = e.offset >= large_from_;
    // Only the values whose 32-bit field says so, in this order.
    std::string extra;
    if (e.large_sizes) {
      le64(extra, e.size);
      le64(extra, e.compressed);
    }
    if (large_offset) le64(extra, e.offset);
    const std::uint16_t version = extra.empty() ? kVersion : kVersionZip64;
    le32(d, kCentralHeader);
    // A high byte of zero in "made by" means MS-DOS attributes.
    le16(d, version);  // made by: MS-DOS attributes
    append_shared_fields(d, e, version);
    le16(d, static_cast<std::uint16_t>(extra.empty() ? 0 : extra.size() + 4));
    le16(d, 0);  // comment
    le16(d, 0);  // disk
    le16(d, 0);  // internal attributes
    le32(d, 0);  // external attributes
    le32(d, field32(e.offset));
    d += e.name;
    if (!extra.empty()) {
      le16(d, kZip64Extra);
      le16(d, static_cast<std::uint16_t>(extra.size()));
      d += extra;
    }
  }
  put(d);
  const std::uint64_t directory_size = position_ - directory_offset;
  const std::uint64_t count = entries_.size();
  std::string end;
  // From 0xFFFF entries, or a directory size or offset at large_from_, the ZIP64 end record and
  // its locator go before the classic end record.
  if (count >= 0xFFFF || directory_size >= large_from_ || directory_offset >= large_from_) {
    const std::uint64_t record_offset = position_;
    le32(end, kZip64EndOfCentral);
    // 44 is the record's length after this field: the fixed fields that follow, with no extensible
    // data.
    le64(end, 44);
    le16(end, kVersionZip64);
    le16(end, kVersionZip64);
    le32(end, 0);
    le32(end, 0);
    le64(end, count);
    le64(end, count);
    le64(end, directory_size);
    le64(end, directory_offset);
    le32(end, kZip64Locator);
    le32(end, 0);
    le64(end, record_offset);
    // One disk in all; the disk fields before are zero.
    le32(end, 1);
  }
  const auto count16 = static_cast<std::uint16_t>(std::min<std::uint64_t>(count, 0xFFFF));
  le32(end, kEndOfCentral);
  le16(end, 0);
  le16(end, 0);
  le16(end, count16);
  le16(end, count16);
  le32(end, field32(directory_size));
  le32(end, field32(directory_offset));
  le16(end, 0);
  put(end);
  flush_buffer();
  if (owns_fd_) {
    // fd_ is cleared before closing, so the destructor never closes it again, even when close
    // reports an error.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail(std::string("write failed: ") + std::strerror(errno));
  }
}

// Zero-based column to letters in bijective base 26: 0 gives "A", 25 "Z", 26 "AA"; 27 gives n =
// 28, letter 'B', then n = 1, letter 'A', so "AB".
std::string column_name(std::size_t column) {
  std::string name;
  for (std::size_t n = column + 1; n > 0; n = (n - 1) / 26) name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
  return name;
}

namespace {

// What append_cell_text does with each byte: most are copied; the rest are looked at.
enum CellByte : unsigned char { PLAIN, MARKUP, CONTROL, UNDERSCORE, HIGH };

// Tab and newline pass as plain; every other byte below 0x20, carriage return included, is
// escaped; bytes from 0x80 go through the UTF-8 check.
constexpr std::array<CellByte, 256> CELL_BYTE = [] {
  std::array<CellByte, 256> a{};
  for (int b = 0; b < 0x20; ++b) a[b] = CONTROL;
  a['\t'] = a['\n'] = PLAIN;
  a['&'] = a['<'] = a['>'] = MARKUP;
  a['_'] = UNDERSCORE;
  for (int b = 0x80; b < 0x100; ++b) a[b] = HIGH;
  return a;
}();

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

using xml_chars::allowed_sequence;

}  // namespace

// Runs of plain bytes are copied with one append each: plain marks where the pending run starts
// and flush copies it up to i. A control byte such as 0x01 becomes "_x0001_". For refused high
// bytes, skip is the number of bytes the replacement covers.
void append_cell_text(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::size_t plain = 0;
  auto flush = [&](std::size_t i) { out.append(text.data() + plain, i - plain); };
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::string_view with;
    std::size_t skip = 1;
    char control[8];
    switch (CELL_BYTE[c]) {
      case PLAIN: ++i; continue;
      case MARKUP: with = c == '&' ? "&amp;" : c == '<' ? "&lt;" : "&gt;"; break;
      case CONTROL:
        std::memcpy(control, "_x00", 4);
        control[4] = kHex[c >> 4];
        control[5] = kHex[c & 0xF];
        control[6] = '_';
        with = std::string_view(control, 7);
        break;
      case UNDERSCORE:
        // A text that reads as an escape ("_x0041_") would be read back as the character it
        // names: its "_" is written escaped, so the text reads back as it was.
        if (i + 6 < text.size() && text[i + 1] == 'x' && is_hex(text[i + 2]) && is_hex(text[i + 3]) &&
            is_hex(text[i + 4]) && is_hex(text[i + 5]) && text[i + 6] == '_') {
          // "_x0041_" is written as "_x005F_x0041_": reading back, "_x005F_" gives "_", followed
          // by the plain "x0041_". Only the underscore is replaced.
          with = "_x005F_";
          break;
        }
        ++i;
        continue;
      case HIGH:
        if (const std::size_t n = allowed_sequence(text, i, skip)) {
          i += n;
          continue;
        }
        // Bytes that are no UTF-8 (a file name in Shift_JIS) and the two characters XML 1.0
        // refuses: a workbook holding one does not open at all.
        with = xml_chars::REPLACEMENT;
        break;
    }
    flush(i);
    out += with;
    i += skip;
    plain = i;
  }
  flush(text.size());
}

std::string content_types_part(std::size_t sheets) {
  std::string s(kXmlDeclaration);
  s += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
       "<Override PartName=\"/xl/workbook.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
       "<Override PartName=\"/xl/styles.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
  // Sheet parts are numbered from 1, as in workbook_part and workbook_relationships_part; the
  // three must agree on the count.
  for (std::size_t i = 1; i <= sheets; ++i)
    s += "<Override PartName=\"/xl/worksheets/sheet" + std::to_string(i) +
         ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
  s += "</Types>";
  return s;
}

std::string root_relationships_part() {
  std::string s(kXmlDeclaration);
  s += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"";
  s += kRelationshipNamespace;
  s += "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
  return s;
}

// One sheet is listed for each entry of filters, and an empty range gives that sheet no filter
// name. localSheetId counts from 0 while sheet names count from 1.
std::string workbook_part(const std::vector<std::string>& filters) {
  std::string s(kXmlDeclaration);
  s += "<workbook xmlns=\"";
  s += kMainNamespace;
  s += "\" xmlns:r=\"";
  s += kRelationshipNamespace;
  s += "\"><bookViews><workbookView/></bookViews><sheets>";
  for (std::size_t i = 1; i <= filters.size(); ++i) {
    const std::string n = std::to_string(i);
    s += "<sheet name=\"Sheet" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
  }
  s += "</sheets>";
  std::string names;
  for (std::size_t i = 0; i < filters.size(); ++i) {
    const std::string& range = filters[i];
    if (range.empty()) continue;
    // "A1:C10" as the absolute reference "Sheet1!$A$1:$C$10".
    std::string absolute;
    for (std::size_t k = 0; k < range.size(); ++k) {
      // "A1:C10" traces to "$A$1:$C$10": '$' goes before the first letter of each side of ':' and
      // before the first digit after a letter, not before later digits.
      const bool starts_letters = (k == 0 || range[k - 1] == ':') && range[k] != ':';
      const bool starts_digits = k > 0 && std::isdigit(static_cast<unsigned char>(range[k])) &&
                                 !std::isdigit(static_cast<unsigned char>(range[k - 1]));
      if (starts_letters || starts_digits) absolute += '$';
      absolute += range[k];
    }
    names += "<definedName name=\"_xlnm._FilterDatabase\" localSheetId=\"" + std::to_string(i) +
             "\" hidden=\"1\">Sheet" + std::to_string(i + 1) + "!" + absolute + "</definedName>";
  }
  if (!names.empty()) s += "<definedNames>" + names + "</definedNames>";
  s += "</workbook>";
  return s;
}

std::string workbook_relationships_part(std::size_t sheets) {
  std::string s(kXmlDeclaration);
  s += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (std::size_t i = 1; i <= sheets; ++i) {
    const std::string n = std::to_string(i);
    s += "<Relationship Id=\"rId" + n + "\" Type=\"" + std::string(kRelationshipNamespace) +
         "/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
  }
  // Worksheets take rId1 to rIdN, matching the r:id in workbook_part, and styles takes rIdN+1.
  s += "<Relationship Id=\"rId" + std::to_string(sheets + 1) + "\" Type=\"" + std::string(kRelationshipNamespace) +
       "/styles\" Target=\"styles.xml\"/></Relationships>";
  return s;
}

// Fixed styles: cell style 0 is the default, and cell style 1 is bold with thin borders, centred
// across and aligned to the top; these indices follow from the order of the xf entries in cellXfs.
std::string styles_part() {
  std::string s(kXmlDeclaration);
  s += "<styleSheet xmlns=\"";
  s += kMainNamespace;
  s += "\">"
       "<fonts count=\"2\">"
       "<font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
       "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
       "</fonts>"
       "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
       "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
       "<borders count=\"2\"><border><left/><right/><top/><bottom/><diagonal/></border>"
       "<border><left style=\"thin\"><color auto=\"1\"/></left><right style=\"thin\"><color auto=\"1\"/></right>"
       "<top style=\"thin\"><color auto=\"1\"/></top><bottom style=\"thin\"><color auto=\"1\"/></bottom>"
       "<diagonal/></border></borders>"
       "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
       "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
       "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"1\" xfId=\"0\" applyFont=\"1\" applyBorder=\"1\" "
       "applyAlignment=\"1\"><alignment horizontal=\"center\" vertical=\"top\"/></xf></cellXfs>"
       "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
       "</styleSheet>";
  return s;
}

}  // namespace zn::workbook_writer

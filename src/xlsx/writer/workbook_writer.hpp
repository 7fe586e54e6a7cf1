// The data-check workbook's container and parts, written as a stream: sheet rows go through
// deflate into the file as they are made, so a sheet of millions of cells never sits in memory
// as XML, and the deflate level is ours to choose (the fastest: the workbook is read by people
// looking for faults, a file a fifth larger costs them nothing, and deflating at the usual level
// was most of the time of a run on a large model).
//
// Internal to the output writer (output/output_writer.cpp, and output/bcf_writer.cpp for the
// zip container) and their tests.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zn::workbook_writer {

// A ZIP archive written front to back into a seekable file, one entry at a time. Entries are
// deflated; each local header is rewritten with its sizes and checksum once the entry is done.
//
// Only a size or offset that a 32-bit field cannot hold takes the large-file (ZIP64) fields,
// so an archive under 4 GB is the plain format that every reader opens (LibreOffice 7.4 refuses
// a workbook whose entries all carry them). An entry's sizes are known only at its end: one
// that turns out too large for the plain local header has its data moved up by the 20 bytes
// the large-file field needs, and that field is then written in the space. The copy costs a
// pass over that one entry on a model whose sheet passes 4 GB, and keeps every other header
// plain without guessing sizes in advance.
//
// Data is deflated on a thread of the writer's own, a few chunks behind the caller, so that
// the caller makes the next rows while the last are compressed. A failure there (a full disk)
// is thrown by the next call.
class ZipWriter {
 public:
  // The first size or offset that takes the large-file fields: 0xFFFFFFFF, since that value
  // in a 32-bit field says the real one is held in the large-file field.
  static constexpr std::uint64_t kLargeFrom = 0xFFFFFFFF;

  // Creates or truncates `path` (never through a link) and closes it when done.
  // `large_from` is lowered only by tests, to reach the large-file layout with small parts.
  explicit ZipWriter(const std::filesystem::path& path, std::uint64_t large_from = kLargeFrom);
  // Writes into `fd`, an empty file open for reading and writing that the caller made (a
  // temporary file of its own) and keeps: it is neither closed nor synced here. `name` is the
  // file's name in messages.
  ZipWriter(int fd, const std::filesystem::path& name, std::uint64_t large_from = kLargeFrom);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Starts an entry, ending the one before if it is still open.
  void begin_entry(std::string name);
  void write(std::string_view bytes);
  void end_entry();
  // Writes the central directory and closes the file.
  void close();

 private:
  struct Entry {
    std::string name;
    std::uint64_t offset = 0, compressed = 0, size = 0;
    std::uint32_t crc = 0;
    bool large_sizes = false;  // its sizes are held in the large-file field
  };
  std::string local_header(const Entry& e) const;
  // The fields a local and a central header share, from the version needed to extract to the
  // name's length.
  static void append_shared_fields(std::string& h, const Entry& e, std::uint16_t version);
  // Moves the bytes from `from` to the end of the file up by `by` bytes.
  void move_up(std::uint64_t from, std::uint64_t by);
  void deflate_out(int flush);
  void deflate_chunk(std::string_view bytes);
  void finish_entry();
  void put(const std::string& bytes);
  // Appends at the end through the buffer; write_at writes in place, past the buffer.
  void append(std::string_view bytes);
  void write_at(std::uint64_t offset, std::string_view bytes);
  void flush_buffer();
  // Waits until the deflating thread has done every chunk handed over; rethrows its failure.
  void drain();
  void deflate_loop();
  [[noreturn]] void fail(const std::string& reason) const;

  std::filesystem::path path_;
  std::uint64_t large_from_;
  int fd_ = -1;             // read back only to move an entry's data up
  bool owns_fd_ = false;
  std::vector<char> buffer_;  // the bytes past those written to fd_, up to position_
  std::vector<Entry> entries_;
  struct Deflater;
  std::unique_ptr<Deflater> deflater_;
  std::vector<unsigned char> out_;
  std::uint64_t position_ = 0;
  bool in_entry_ = false;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> chunks_;  // handed over, not yet deflated
  std::vector<std::string> spare_;  // deflated chunks' buffers, for reuse
  bool busy_ = false, stopping_ = false;
  std::exception_ptr error_;
  std::thread deflater_thread_;
};

// Column letters of a zero-based column index: 0 is "A", 26 is "AA".
std::string column_name(std::size_t column);

// A text as the content of a <t> element: XML's special characters escaped, control
// characters XML cannot hold written as _xHHHH_, as spreadsheet programs read them, the "_" of
// a text that reads as such an escape written as _x005F_, and U+FFFD for every ill-formed
// piece of UTF-8 and for U+FFFE and U+FFFF, so the part is always well-formed.
void append_cell_text(std::string& out, std::string_view text);

// The fixed parts for `sheets` sheets named Sheet1..SheetN. `filters[i]`, when not empty, is
// sheet i's filtered range ("A1:C10"), which the workbook names as its filter database.
std::string content_types_part(std::size_t sheets);
std::string root_relationships_part();
std::string workbook_part(const std::vector<std::string>& filters);
std::string workbook_relationships_part(std::size_t sheets);
// Two cell formats: 0 plain, 1 the header's (bold, thin border, centred, top-aligned).
std::string styles_part();

}  // namespace zn::workbook_writer

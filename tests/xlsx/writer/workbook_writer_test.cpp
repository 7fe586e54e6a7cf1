#include "xlsx/writer/workbook_writer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "output/output_writer.hpp"
#include "fixtures/temp_dir.hpp"
#include "xlsx/xlsx_reader.hpp"
#include "xlsx/zip_archive.hpp"

namespace zn::workbook_writer {
namespace {

TEST(WorkbookWriter, EscapesWhatXmlCannotHoldAsIs) {
  const struct {
    std::string text, expected;
  } cases[] = {
      {"壁 W-1", "壁 W-1"},
      {"a<b>&c", "a&lt;b&gt;&amp;c"},
      {"\"quoted\" 'x'", "\"quoted\" 'x'"},  // quotes are fine in element text
      {"tab\tand\nline", "tab\tand\nline"},
      {std::string("nul\0end", 7), "nul_x0000_end"},
      {"\r\x1f", "_x000D__x001F_"},
      // U+FFFD for what XML 1.0 refuses and for bytes that are no UTF-8, one for each
      // ill-formed piece; everything else allowed stays as it is
      {"\xEF\xBF\xBE|\xEF\xBF\xBF", "\uFFFD|\uFFFD"},
      {"\x83\x82\x83", "\uFFFD\uFFFD\uFFFD"},
      {"\xED\xA0\x80|\xC0\xAF|\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD|\uFFFD\uFFFD|\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xE5\x85", "\uFFFD"},
      {"\uFFFD\uFFFC\U0010FFFF\u00E9", "\uFFFD\uFFFC\U0010FFFF\u00E9"},
      // a text that reads as an escape keeps its "_"
      {"_x0041_", "_x005F_x0041_"},
      {"__xabcD_", "__x005F_xabcD_"},
      {"_x004_ _X0041_ _x0041", "_x004_ _X0041_ _x0041"},
  };
  for (const auto& c : cases) {
    std::string out = "<t>";
    append_cell_text(out, c.text);
    EXPECT_EQ(out, "<t>" + c.expected) << c.text;
  }
}

TEST(WorkbookWriter, NamesColumnsByLetters) {
  EXPECT_EQ(column_name(0), "A");
  EXPECT_EQ(column_name(25), "Z");
  EXPECT_EQ(column_name(26), "AA");
  EXPECT_EQ(column_name(701), "ZZ");
  EXPECT_EQ(column_name(702), "AAA");
  EXPECT_EQ(column_name(16383), "XFD");  // the last column of a sheet
}

TEST(WorkbookWriter, NamesEachFilteredRangeAsItsSheetsFilterDatabase) {
  const std::string part = workbook_part({"A1:C10", "", "A1:AB1"});
  EXPECT_NE(part.find("<definedName name=\"_xlnm._FilterDatabase\" localSheetId=\"0\" hidden=\"1\">"
                      "Sheet1!$A$1:$C$10</definedName>"),
            std::string::npos);
  EXPECT_EQ(part.find("localSheetId=\"1\""), std::string::npos);  // a sheet without columns has no filter
  EXPECT_NE(part.find("Sheet3!$A$1:$AB$1<"), std::string::npos);
}

// ---- the container's headers, read field by field ----------------------------------------

std::uint64_t le(const std::string& bytes, std::uint64_t at, int width) {
  if (at + width > bytes.size()) throw std::out_of_range("a header runs past the end of the archive");
  std::uint64_t v = 0;
  for (int i = 0; i < width; ++i) v |= std::uint64_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
  return v;
}

struct Extra {
  std::uint16_t id = 0;
  std::vector<std::uint64_t> values;  // the field read as 8-byte values, as the large-file field holds them
  bool operator==(const Extra&) const = default;
};

struct Header {
  std::uint64_t at = 0;
  std::uint16_t made_by = 0, version = 0;  // made_by: central headers only
  std::uint32_t crc = 0, compressed = 0, size = 0, offset = 0;  // offset: central headers only
  std::string name;
  std::vector<Extra> extras;
  std::uint64_t data = 0;  // local headers: where the entry's data starts
};

std::vector<Extra> extras(const std::string& bytes, std::uint64_t at, std::uint64_t length) {
  std::vector<Extra> out;
  for (const std::uint64_t end = at + length; at < end;) {
    Extra e;
    e.id = static_cast<std::uint16_t>(le(bytes, at, 2));
    const std::uint64_t n = le(bytes, at + 2, 2);
    for (std::uint64_t k = 0; k + 8 <= n; k += 8) e.values.push_back(le(bytes, at + 4 + k, 8));
    out.push_back(e);
    at += 4 + n;
  }
  return out;
}

struct Layout {
  std::vector<Header> central, local;  // local headers in the central directory's order
  std::uint64_t directory_offset = 0, directory_end = 0;
  std::uint32_t end_count = 0, end_size = 0, end_offset = 0;  // the end record's own fields
  bool large_end = false;  // the large-file end record and its locator are there
};

constexpr std::uint32_t kMarked = 0xFFFFFFFF;

Layout read_layout(const std::string& b) {
  Layout l;
  if (b.size() < 22) throw std::out_of_range("no end record");
  const std::uint64_t end = b.size() - 22;  // we write no archive comment
  EXPECT_EQ(le(b, end, 4), 0x06054b50u);
  l.end_count = static_cast<std::uint32_t>(le(b, end + 10, 2));
  l.end_size = static_cast<std::uint32_t>(le(b, end + 12, 4));
  l.end_offset = static_cast<std::uint32_t>(le(b, end + 16, 4));
  std::uint64_t count = l.end_count, offset = l.end_offset, size = l.end_size;
  l.directory_end = end;
  if (end >= 20 && le(b, end - 20, 4) == 0x07064b50) {
    l.large_end = true;
    const std::uint64_t record = le(b, end - 20 + 8, 8);
    EXPECT_EQ(le(b, record, 4), 0x06064b50u);
    EXPECT_EQ(le(b, end - 20 + 16, 4), 1u);  // disks
    count = le(b, record + 32, 8);
    size = le(b, record + 40, 8);
    offset = le(b, record + 48, 8);
    l.directory_end = record;
  }
  EXPECT_EQ(offset + size, l.directory_end) << "something between the directory and the end records";
  l.directory_offset = offset;
  std::uint64_t at = offset;
  for (std::uint64_t i = 0; i < count; ++i) {
    Header c;
    c.at = at;
    EXPECT_EQ(le(b, at, 4), 0x02014b50u);
    c.made_by = static_cast<std::uint16_t>(le(b, at + 4, 2));
    c.version = static_cast<std::uint16_t>(le(b, at + 6, 2));
    c.crc = static_cast<std::uint32_t>(le(b, at + 16, 4));
    c.compressed = static_cast<std::uint32_t>(le(b, at + 20, 4));
    c.size = static_cast<std::uint32_t>(le(b, at + 24, 4));
    const std::uint64_t name = le(b, at + 28, 2), extra = le(b, at + 30, 2), comment = le(b, at + 32, 2);
    c.offset = static_cast<std::uint32_t>(le(b, at + 42, 4));
    c.name = b.substr(at + 46, name);
    c.extras = extras(b, at + 46 + name, extra);
    at += 46 + name + extra + comment;
    l.central.push_back(c);

    // The local header sits where the central one says: in the large-file field after the
    // sizes it holds, when its own field is marked.
    std::uint64_t local_at = c.offset;
    if (c.offset == kMarked && !c.extras.empty())
      local_at = c.extras[0].values.at((c.size == kMarked) + (c.compressed == kMarked));
    Header h;
    h.at = local_at;
    EXPECT_EQ(le(b, local_at, 4), 0x04034b50u) << c.name;
    h.version = static_cast<std::uint16_t>(le(b, local_at + 4, 2));
    h.crc = static_cast<std::uint32_t>(le(b, local_at + 14, 4));
    h.compressed = static_cast<std::uint32_t>(le(b, local_at + 18, 4));
    h.size = static_cast<std::uint32_t>(le(b, local_at + 22, 4));
    const std::uint64_t local_name = le(b, local_at + 26, 2), local_extra = le(b, local_at + 28, 2);
    h.name = b.substr(local_at + 30, local_name);
    h.extras = extras(b, local_at + 30 + local_name, local_extra);
    h.data = local_at + 30 + local_name + local_extra;
    l.local.push_back(h);
  }
  EXPECT_EQ(at, l.directory_end);
  return l;
}

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What an entry is expected to carry in the large-file fields.
struct Expected {
  std::string name, content;
  bool large_sizes = false, large_offset = false;
};

// Every header field of the archive against what its entries need: a size or offset in the
// large-file field only where marked, every other field plain (version 20, real values, no
// extra field); each entry's data spans exactly its compressed size; and every entry reads
// back through the workbook reader's own archive code.
void expect_layout(const std::filesystem::path& path, const std::vector<Expected>& expected, bool large_end) {
  const std::string bytes = file_bytes(path);
  const Layout l = read_layout(bytes);
  EXPECT_EQ(l.large_end, large_end);
  if (!large_end) {
    EXPECT_EQ(l.end_size, l.directory_end - l.directory_offset);
    EXPECT_EQ(l.end_offset, l.directory_offset);
  }
  EXPECT_EQ(l.end_count, expected.size());
  ASSERT_EQ(l.central.size(), expected.size());
  const auto archive = xlsx_detail::ZipArchive::open_file(path, 1 << 25);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Expected& x = expected[i];
    const Header& c = l.central[i];
    const Header& h = l.local[i];
    SCOPED_TRACE(x.name);
    EXPECT_EQ(c.name, x.name);
    EXPECT_EQ(h.name, x.name);
    EXPECT_EQ(archive.read_all(x.name), x.content);
    EXPECT_EQ(h.crc, c.crc);
    const std::uint64_t data_end = i + 1 < expected.size() ? l.local[i + 1].at : l.directory_offset;
    const std::uint64_t compressed = data_end - h.data;

    const std::uint16_t local_version = x.large_sizes ? 45 : 20;
    EXPECT_EQ(h.version, local_version);
    std::vector<Extra> local_extras;
    if (x.large_sizes) local_extras.push_back({0x0001, {x.content.size(), compressed}});
    EXPECT_EQ(h.extras, local_extras);
    EXPECT_EQ(h.size, x.large_sizes ? kMarked : x.content.size());
    EXPECT_EQ(h.compressed, x.large_sizes ? kMarked : compressed);

    const std::uint16_t central_version = x.large_sizes || x.large_offset ? 45 : 20;
    EXPECT_EQ(c.version, central_version);
    EXPECT_EQ(c.made_by, central_version);
    Extra large{0x0001, {}};
    if (x.large_sizes) large.values = {x.content.size(), compressed};
    if (x.large_offset) large.values.push_back(h.at);
    EXPECT_EQ(c.extras, large.values.empty() ? std::vector<Extra>{} : std::vector<Extra>{large});
    EXPECT_EQ(c.size, x.large_sizes ? kMarked : x.content.size());
    EXPECT_EQ(c.compressed, x.large_sizes ? kMarked : compressed);
    EXPECT_EQ(c.offset, x.large_offset ? kMarked : h.at);
  }
}

std::string xml_rows(std::size_t bytes) {
  std::string rows;
  for (int i = 0; rows.size() < bytes; ++i) rows += "<row r=\"" + std::to_string(i) + "\"><c><v>1.5</v></c></row>";
  return rows;
}

// A small archive keeps every field plain; with the threshold lowered to 4 KiB, the same
// entries take the large-file fields exactly where a size or offset reaches it: the 3 MB sheet
// its sizes (its data moved up to make room in the local header, over several blocks for the
// incompressible part), the entries behind it their offsets in the central directory only, and
// the directory its end records.
TEST(WorkbookWriter, TakesLargeFileFieldsOnlyForSizesAndOffsetsThatNeedThem) {
  const std::string sheet = xml_rows(3u << 20);
  std::string noise(9u << 20, '\0');
  std::mt19937 random(7);
  for (char& c : noise) c = static_cast<char>(random());
  const struct {
    std::uint64_t large_from;
    std::vector<Expected> entries;
    bool large_end;
  } cases[] = {
      {ZipWriter::kLargeFrom,
       {{"first.xml", "<a/>"}, {"empty.xml", ""}, {"xl/worksheets/sheet1.xml", sheet}, {"noise.bin", noise},
        {"last.xml", "<b/>"}},
       false},
      {4096,
       {{"first.xml", "<a/>"},
        {"empty.xml", ""},
        {"xl/worksheets/sheet1.xml", sheet, true, false},
        {"noise.bin", noise, true, true},
        {"last.xml", "<b/>", false, true}},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.large_from);
    zn::test::TempDir dir;
    const auto path = dir.path() / "a.zip";
    {
      ZipWriter zip(path, c.large_from);
      for (const Expected& e : c.entries) {
        zip.begin_entry(e.name);
        // In pieces, as the sheet writer hands them over.
        for (std::size_t at = 0; at < e.content.size(); at += 1 << 20)
          zip.write(std::string_view(e.content).substr(at, 1 << 20));
      }
      zip.close();
    }
    expect_layout(path, c.entries, c.large_end);
  }
}

// The whole workbook as the output writer makes it: plain headers throughout, and the sheet
// reads back as the table it was written from.
TEST(WorkbookWriter, AWorkbookCarriesNoLargeFileFieldsAndReadsBack) {
  Table table;
  table.add_column("名称", {Cell{std::string("壁 W-1")}, Cell{}, Cell{std::string("梁<&>")}});
  table.add_column("個数", {Cell{std::int64_t{42}}, Cell{std::int64_t{0}}, Cell{std::int64_t{-7}}});
  table.add_column("体積", {Cell{2.5}, Cell{}, Cell{1e-5}});
  table.add_column("確認", {Cell{true}, Cell{false}, Cell{}});
  zn::test::TempDir dir;
  const auto path = dir.path() / "result.xlsx";
  write_workbook(path, Sheets{&table});

  const auto archive = xlsx_detail::ZipArchive::open_file(path, 1 << 24);
  std::vector<Expected> entries;
  for (const char* name : {"[Content_Types].xml", "_rels/.rels", "xl/worksheets/sheet1.xml", "xl/workbook.xml",
                           "xl/_rels/workbook.xml.rels", "xl/styles.xml"})
    entries.push_back({name, archive.read_all(name)});
  expect_layout(path, entries, false);
  EXPECT_EQ(read_xlsx(path), table);
}

}  // namespace
}  // namespace zn::workbook_writer

#include "output/output_writer.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "estimation_xml/xml_writer.hpp"
#include "platform/atomic_file.hpp"
#include "shared/const.hpp"
#include "shared/error_code.hpp"
#include "shared/error_register.hpp"
#include "shared/messages.hpp"
#include "shared/paths.hpp"
#include "xlsx/writer/workbook_writer.hpp"

namespace zn {
namespace {

namespace fs = std::filesystem;
using platform::TemporaryFile;
using platform::write_file_atomically;

namespace output_file = messages::output_file;
namespace run_log = messages::run_log;

// The last component of a path; both kinds of slash separate components, since the paths
// are as the user typed them.
std::string_view last_component(std::string_view path) {
  const std::size_t at = path.find_last_of("/\\");
  return at == std::string_view::npos ? path : path.substr(at + 1);
}

// Appends `text` as the log holds text: valid UTF-8 of characters XML 1.0 allows, as the other
// files of the run. Names from the model and from the file system may hold anything (a file
// name in Shift_JIS bytes, a CR): every byte that is no UTF-8, every control character but tab
// and the line break, and U+FFFE and U+FFFF become U+FFFD; CR LF is a line break; LF is kept
// for append_line to turn into CR LF.
void append_log_chars(std::string& out, std::string_view text) {
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b < 0x80) {
      ++i;
      continue;
    }
    const std::size_t at = i;
    char32_t c;
    if (b < 0x80) {
      c = b;
      ++i;
      if (c == '\t' || c == '\n') continue;
      if (c == '\r' && i < text.size() && text[i] == '\n') {
        out.append(text.substr(plain, at - plain));
        plain = i;  // the LF that follows is the line break
        continue;
      }
    } else {
      c = decode_utf8(text, i);
      const bool decoded = c != 0xFFFD || i - at == 3;
      if (decoded && c != 0xFFFE && c != 0xFFFF) continue;
    }
    out.append(text.substr(plain, at - plain));
    out += "\xEF\xBF\xBD";  // U+FFFD
    plain = i;
  }
  out.append(text.substr(plain));
}

// Appends a line; every line break, those inside the text included, becomes CR LF.
void append_line(std::string& out, std::string_view text) {
  std::string clean;
  append_log_chars(clean, text);
  std::string_view rest = clean;
  std::size_t from = 0;
  for (std::size_t at; (at = rest.find('\n', from)) != std::string_view::npos; from = at + 1) {
    out.append(rest.substr(from, at - from));
    out += "\r\n";
  }
  out.append(rest.substr(from));
  out += "\r\n";
}

std::string console_path(const fs::path& folder, std::string_view name) {
  std::string s = folder.string();
  s += '/';
  s += name;
  return s;
}

void print_saved(std::ostream& console, std::string_view text, const fs::path& folder, std::string_view name) {
  console << text << console_path(folder, name) << messages::console::SPACED_END;
  console.flush();
}

// ---- the workbook ----------------------------------------------------------------------

constexpr std::size_t kMaxTextChars = 32767;  // what one cell can hold
constexpr double kMaxColumnWidth = 60;
constexpr double kMinColumnWidth = 8.43;  // the default width

// Display width of a text in character widths: wide and full-width characters count twice.
std::size_t display_width(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      ++width;
      ++i;
      continue;
    }
    const char32_t c = decode_utf8(text, i);
    const int ea = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_EAST_ASIAN_WIDTH);
    width += (ea == U_EA_WIDE || ea == U_EA_FULLWIDTH) ? 2 : 1;
  }
  return width;
}

// The text cut to what a cell can hold, at a character boundary.
std::string_view cell_limit(std::string_view text) {
  if (text.size() <= kMaxTextChars) return text;
  std::size_t chars = 0, i = 0;
  while (i < text.size() && chars < kMaxTextChars) {
    decode_utf8(text, i);
    ++chars;
  }
  return text.substr(0, i);
}

constexpr std::size_t kMaxColumns = 16384;
constexpr std::size_t kMaxRows = 1048576;
constexpr std::size_t kFlushBytes = std::size_t{1} << 20;

// A number's shortest text that reads back to the same value, appended without a string of its own.
template <class Number>
void append_number(std::string& out, Number v) {
  char number[32];
  out.append(number, std::to_chars(number, number + sizeof number, v).ptr);
}

// The part's opening up to its rows: the sheet's extent, its view (the first sheet selected)
// and its column widths.
void append_sheet_head(std::string& out, std::size_t position, const std::string& range,
                       const std::vector<std::size_t>& widths) {
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
  out += "<dimension ref=\"";
  out += range.empty() ? std::string_view("A1") : std::string_view(range);
  out += "\"/>";
  out += position == 1 ? "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\">"
                       : "<sheetViews><sheetView workbookViewId=\"0\">";
  // Made for people looking for faults: the header stays in view, every column filters,
  // and columns fit their content up to a cap.
  if (!widths.empty())
    out += "<pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/>"
           "<selection pane=\"bottomLeft\"/>";
  out += "</sheetView></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>";
  if (!widths.empty()) {
    out += "<cols>";
    for (std::size_t c = 0; c < widths.size(); ++c) {
      const double w = std::clamp(static_cast<double>(widths[c]) + 1, kMinColumnWidth, kMaxColumnWidth);
      out += "<col min=\"";
      append_number(out, c + 1);
      out += "\" max=\"";
      append_number(out, c + 1);
      out += "\" width=\"";
      append_number(out, w);
      out += "\" customWidth=\"1\"/>";
    }
    out += "</cols>";
  }
  out += "<sheetData>";
}

// The part's closing after its rows: the filter over every column.
void append_sheet_tail(std::string& out, const std::string& range) {
  out += "</sheetData>";
  if (!range.empty()) {
    out += "<autoFilter ref=\"";
    out += range;
    out += "\"/>";
  }
  out += "</worksheet>";
}

// The cells of one row after another, appended to the part's text. A cell's reference is its
// column's letters, made once per sheet, and the row's number, made once per row.
class CellAppender {
 public:
  CellAppender(std::string& out, const std::vector<std::string>& letters) : out_(out), letters_(letters) {}

  void begin_row(std::size_t number) {
    row_number_ = std::to_string(number);
    out_ += "<row r=\"";
    out_ += row_number_;
    out_ += "\">";
  }

  void header(std::size_t c, std::string_view name) {
    const std::string_view head = cell_limit(name);
    if (!head.empty()) text_cell(c, head, " s=\"1\" t=\"inlineStr\"");
  }

  void value(std::size_t c, const CellView& cell) {
    switch (cell.kind) {
      case CellKind::MISSING: break;
      case CellKind::INTEGER:
        start_cell(c, "");
        out_ += "<v>";
        append_number(out_, cell.integer);
        out_ += "</v></c>";
        break;
      case CellKind::REAL: {
        const double v = cell.real;
        if (std::isnan(v)) break;  // a missing number
        if (std::isinf(v)) {
          // No cell holds an infinite number; its text keeps it visible.
          text_cell(c, format_float(v), " t=\"inlineStr\"");
          break;
        }
        start_cell(c, "");
        out_ += "<v>";
        append_number(out_, v);
        out_ += "</v></c>";
        break;
      }
      case CellKind::TEXT: {
        const std::string_view text = cell_limit(cell.text);
        if (!text.empty()) text_cell(c, text, " t=\"inlineStr\"");  // an empty text is an empty cell
        break;
      }
      case CellKind::BOOLEAN:
        start_cell(c, " t=\"b\"");
        out_ += cell.boolean ? "<v>1</v></c>" : "<v>0</v></c>";
        break;
    }
  }

 private:
  void start_cell(std::size_t c, std::string_view attributes) {
    out_ += "<c r=\"";
    out_ += letters_[c];
    out_ += row_number_;
    out_ += '"';
    out_ += attributes;
    out_ += '>';
  }

  void text_cell(std::size_t c, std::string_view text, std::string_view attributes) {
    start_cell(c, attributes);
    // Spreadsheet programs drop white space at either end of a text unless it is marked kept.
    const bool keep_spaces = std::isspace(static_cast<unsigned char>(text.front())) ||
                             std::isspace(static_cast<unsigned char>(text.back()));
    out_ += keep_spaces ? "<is><t xml:space=\"preserve\">" : "<is><t>";
    workbook_writer::append_cell_text(out_, text);
    out_ += "</t></is></c>";
  }

  std::string& out_;
  const std::vector<std::string>& letters_;
  std::string row_number_;
};

// The workbook's sheets, written in order through the workbook writer; the other parts follow
// when it closes.
class Workbook {
 public:
  // Written into `file`, which the caller commits once close() has returned.
  Workbook(const TemporaryFile& file, std::size_t sheets)
      : path_(file.target()), zip_(file.fd(), file.target()), sheets_(sheets) {
    zip_.begin_entry("[Content_Types].xml");
    zip_.write(workbook_writer::content_types_part(sheets));
    zip_.begin_entry("_rels/.rels");
    zip_.write(workbook_writer::root_relationships_part());
    zip_.end_entry();
  }

  void add_sheet(const SheetSource& table) {
    const std::size_t position = filters_.size() + 1;
    const std::size_t cols = table.column_count();
    const std::size_t rows = cols == 0 ? 0 : table.row_count();
    if (cols > kMaxColumns || rows + 1 > kMaxRows)
      fail("Sheet" + std::to_string(position) + " has " + std::to_string(rows) + " rows and " + std::to_string(cols) +
           " columns, more than a worksheet holds");
    const std::vector<std::size_t> widths = column_widths(table, rows);
    const std::vector<std::string> letters = column_letters(cols);
    const std::string range = cols == 0 ? "" : "A1:" + letters.back() + std::to_string(rows + 1);
    filters_.push_back(range);

    zip_.begin_entry("xl/worksheets/sheet" + std::to_string(position) + ".xml");
    std::string out;
    out.reserve(kFlushBytes + (std::size_t{1} << 16));
    append_sheet_head(out, position, range, widths);
    write_rows(out, table, rows, letters);
    append_sheet_tail(out, range);
    zip_.write(out);
    zip_.end_entry();
  }

  void close() {
    if (filters_.size() != sheets_) fail("expected " + std::to_string(sheets_) + " sheets");
    zip_.begin_entry("xl/workbook.xml");
    zip_.write(workbook_writer::workbook_part(filters_));
    zip_.begin_entry("xl/_rels/workbook.xml.rels");
    zip_.write(workbook_writer::workbook_relationships_part(sheets_));
    zip_.begin_entry("xl/styles.xml");
    zip_.write(workbook_writer::styles_part());
    zip_.close();
  }

 private:
  // Row 1 is the header, the table's rows follow; a sheet without columns has no rows either.
  // The text goes to the zip writer whenever it passes kFlushBytes, so a sheet of millions of
  // cells never stands whole in memory.
  void write_rows(std::string& out, const SheetSource& table, std::size_t rows,
                  const std::vector<std::string>& letters) {
    const std::size_t cols = letters.size();
    CellAppender cells(out, letters);
    RowCells row;
    for (std::size_t r = 0; cols > 0 && r <= rows; ++r) {
      const std::size_t row_start = out.size();
      cells.begin_row(r + 1);
      const std::size_t empty_size = out.size();
      if (r == 0) {
        for (std::size_t c = 0; c < cols; ++c) cells.header(c, table.column_name(c));
      } else {
        table.read_row(r - 1, row);
        for (const auto& [c, cell] : row) cells.value(c, cell);
      }
      if (out.size() == empty_size) {
        out.resize(row_start);  // a row of empty cells is left out
      } else {
        out += "</row>";
      }
      if (out.size() >= kFlushBytes) {
        zip_.write(out);
        out.clear();
      }
    }
  }

  // Each column's name in cell references (A, B, ..., AA ...).
  static std::vector<std::string> column_letters(std::size_t cols) {
    std::vector<std::string> letters(cols);
    for (std::size_t c = 0; c < cols; ++c) letters[c] = workbook_writer::column_name(c);
    return letters;
  }

  // Each column's width in character widths: its widest text, header included.
  static std::vector<std::size_t> column_widths(const SheetSource& table, std::size_t rows) {
    const std::size_t cols = table.column_count();
    std::vector<std::size_t> widths(cols, 0);
    for (std::size_t c = 0; c < cols; ++c)
      widths[c] = display_width(cell_limit(table.column_name(c))) + 2;  // bold text and the filter button
    const auto widen_by_text = [&](std::size_t c, std::string_view text) {
      std::size_t& widest = widths[c];
      // A text is never wider than its bytes, so one no longer than the column's width so
      // far cannot widen it; past the cap the exact width no longer matters.
      if (text.size() > widest)
        widest = std::max(widest, text.size() > 4 * kMaxColumnWidth ? static_cast<std::size_t>(kMaxColumnWidth)
                                                                    : display_width(cell_limit(text)));
    };
    if (rows > 0 && table.each_distinct_text(widen_by_text)) return widths;
    char number[32];
    RowCells row;
    for (std::size_t r = 0; r < rows; ++r) {
      table.read_row(r, row);
      for (const auto& [c, cell] : row) {
        std::size_t& widest = widths[c];
        std::size_t width = 0;
        switch (cell.kind) {
          case CellKind::MISSING: break;
          case CellKind::INTEGER:
            width = static_cast<std::size_t>(std::to_chars(number, number + sizeof number, cell.integer).ptr - number);
            break;
          case CellKind::REAL: {
            const double v = cell.real;
            if (std::isnan(v)) break;
            width = std::isinf(v) ? format_float(v).size()
                                  : static_cast<std::size_t>(std::to_chars(number, number + sizeof number, v).ptr - number);
            break;
          }
          case CellKind::TEXT: widen_by_text(c, cell.text); break;
          case CellKind::BOOLEAN: width = 5; break;
        }
        widest = std::max(widest, width);
      }
    }
    return widths;
  }

  [[noreturn]] void fail(const std::string& reason) {
    throw std::runtime_error("cannot write " + path_.string() + ": " + reason);
  }

  fs::path path_;
  workbook_writer::ZipWriter zip_;
  std::size_t sheets_;
  std::vector<std::string> filters_;
};

void append_header(std::string& out, std::string_view code_version, const std::tm& t,
                   std::string_view model_path_input) {
  char when[64];
  std::snprintf(when, sizeof when, "%04d/%02d/%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  append_line(out, std::string(run_log::RUN_TIME_HEAD) + when);
  append_line(out, std::string(run_log::VERSION_HEAD) + std::string(APPLICATION_VERSION));
  append_line(out, std::string(run_log::CODE_VERSION_HEAD) + std::string(code_version));
  append_line(out, run_log::MODEL_FILES_HEAD);
  for (const std::string& path : extract_files(std::string(model_path_input)))
    append_line(out, std::string(run_log::MODEL_FILE_ITEM) + std::string(last_component(path)));
}

}  // namespace

void append_log_text(std::string& out, std::string_view code_version, const std::tm& execution_time,
                     std::string_view model_path_input, const DICT_ERROR& error_dict) {
  append_header(out, code_version, execution_time, model_path_input);
  for (const auto& [file_name, codes] : error_dict) {
    append_line(out, run_log::RULE);
    append_line(out, std::string(run_log::BLOCK_FILE_HEAD) + file_name);
    append_line(out, run_log::RULE);
    const bool show_locations = !iequals_ascii(path_extension_after_leading_dots(file_name), ".xlsx");
    for (const auto& [code, entry] : codes) {
      const ERROR_CODE_DATA& data = error_code_data(code);  // throws for a code not catalogued
      std::string head = "[" + code + "]";
      if (data.count_output_flag) {
        head += run_log::COUNT_SEPARATOR;
        head += std::to_string(entry.count);
        head += run_log::COUNT_SUFFIX;
      }
      append_line(out, head);
      append_line(out, data.message);
      append_line(out, "");
      if (!show_locations) continue;
      if (!entry.occurrence_location.empty()) {
        append_line(out, run_log::LOCATION_HEAD);
        for (const std::string& location : entry.occurrence_location) append_line(out, location);
      } else if (!data.occurrence_location.empty()) {
        append_line(out, std::string(run_log::LOCATION_HEAD) + data.occurrence_location);
      }
      append_line(out, "");
    }
  }
}

void write_workbook(const fs::path& path, const Sheets& tables) {
  TemporaryFile file(path);  // removed on any failure
  {
    Workbook wb(file, tables.size());
    for (const SheetRef& sheet : tables) {
      if (const auto* table = std::get_if<const Table*>(&sheet)) wb.add_sheet(TableSheet(**table));
      else wb.add_sheet(*std::get<const SheetSource*>(sheet));
    }
    wb.close();
  }
  file.commit();
}

// ---- the workbook on a thread of its own ----------------------------------------------

BackgroundWorkbook::BackgroundWorkbook(fs::path path, std::size_t sheets)
    : path_(std::move(path)), sheets_(sheets), worker_([this](std::stop_token stop) { write(stop); }) {}

BackgroundWorkbook::~BackgroundWorkbook() {
  if (!worker_.joinable()) return;  // committed, or its commit has failed: nothing is left
  worker_.request_stop();
  worker_.join();
  file_.reset();  // removes the temporary file
}

void BackgroundWorkbook::refuse(std::string_view why) const {
  throw std::logic_error(path_.string() + ": " + std::string(why));
}

void BackgroundWorkbook::add(std::shared_ptr<const Table> table) {
  if (!table) refuse("a null sheet was handed over");
  add_source(std::make_shared<const TableSheet>(std::move(table)));
}

void BackgroundWorkbook::add_source(std::shared_ptr<const SheetSource> table) {
  if (!table) refuse("a null sheet was handed over");
  if (state_ != State::WRITING) refuse("a sheet was handed over after the commit");
  {
    std::lock_guard lock(mutex_);
    if (tables_.size() == sheets_)
      refuse("sheet " + std::to_string(sheets_ + 1) + " was handed over to a workbook of " + std::to_string(sheets_));
    tables_.push_back(std::move(table));
  }
  ready_.notify_one();
}

void BackgroundWorkbook::commit() {
  if (state_ == State::COMMITTED) refuse("committed a second time");
  if (state_ == State::FAILED) refuse("committed again after its commit failed");
  {
    std::lock_guard lock(mutex_);
    if (tables_.size() < sheets_)
      refuse("committed with " + std::to_string(tables_.size()) + " of its " + std::to_string(sheets_) + " sheets");
  }
  state_ = State::FAILED;  // until the file is in place
  worker_.join();
  if (error_) std::rethrow_exception(error_);
  file_->commit();
  file_.reset();
  state_ = State::COMMITTED;
}

void BackgroundWorkbook::write(const std::stop_token& stop) {
  try {
    fs::create_directories(path_.parent_path());
    file_.emplace(path_);
    Workbook wb(*file_, sheets_);
    for (std::size_t i = 0; i < sheets_; ++i) {
      std::shared_ptr<const SheetSource> table;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, stop, [&] { return tables_.size() > i; });
        if (stop.stop_requested()) return;  // the temporary file is removed by the destructor
        table = tables_[i];
      }
      wb.add_sheet(*table);
    }
    wb.close();
  } catch (...) {
    error_ = std::current_exception();
    file_.reset();
  }
}

namespace {

// The files of a run in their order, each followed by its console line. `write_workbook_to`,
// when given, writes result.xlsx; `write_xml_to`, when given, writes result.xml.
void save_files(const std::function<void(const fs::path&)>& write_workbook_to,
                const std::function<void(const fs::path&)>& write_xml_to, const fs::path& output_folder,
                std::string_view code_version, const std::tm& execution_time, std::string_view model_path_input,
                const DICT_ERROR& error_dict, std::ostream& console,
                const std::function<void(std::string_view)>& before_write) {
  auto starting = [&](std::string_view name) {
    if (before_write) before_write(name);
  };
  starting(output_file::LOG);
  fs::create_directories(output_folder);

  const fs::path log_path = output_folder / output_file::LOG;
  std::string log;
  try {
    append_log_text(log, code_version, execution_time, model_path_input, error_dict);
  } catch (const UnknownErrorCode&) {
    write_file_atomically(log_path, log);  // the log as far as it got
    throw;
  }
  write_file_atomically(log_path, log);
  print_saved(console, messages::console::LOG_SAVED, output_folder, output_file::LOG);

  if (write_workbook_to) {
    starting(output_file::WORKBOOK);
    write_workbook_to(output_folder / output_file::WORKBOOK);
    print_saved(console, messages::console::WORKBOOK_SAVED, output_folder, output_file::WORKBOOK);
  }

  if (write_xml_to) {
    starting(output_file::XML);
    write_xml_to(output_folder / output_file::XML);
    print_saved(console, messages::console::XML_SAVED, output_folder, output_file::XML);
  }
}

}  // namespace

void save_file(const std::optional<Sheets>& tables, const xml::Element* document, const fs::path& output_folder,
               std::string_view code_version, const std::tm& execution_time, std::string_view model_path_input,
               const DICT_ERROR& error_dict, std::ostream& console,
               const std::function<void(std::string_view)>& before_write) {
  std::function<void(const fs::path&)> workbook;
  if (tables) workbook = [&](const fs::path& path) { write_workbook(path, *tables); };
  std::function<void(const fs::path&)> xml;
  if (document) xml = [&](const fs::path& path) { write_file_atomically(path, xml::document_text(*document)); };
  save_files(workbook, xml, output_folder, code_version, execution_time, model_path_input, error_dict, console,
             before_write);
}

void save_file(BackgroundWorkbook& workbook, const DocumentWriter& document, const fs::path& output_folder,
               std::string_view code_version, const std::tm& execution_time, std::string_view model_path_input,
               const DICT_ERROR& error_dict, std::ostream& console,
               const std::function<void(std::string_view)>& before_write) {
  // Written under its temporary name while the workbook is being written, and put in place
  // after it: the files still appear in their order.
  // A failure to write it is reported when its turn comes, after the files before it.
  std::optional<TemporaryFile> xml;
  std::exception_ptr xml_error;
  try {
    fs::create_directories(output_folder);
    xml.emplace(output_folder / output_file::XML);
    xml::StreamWriter writer([&](std::string_view piece) { xml->write(piece); });
    document(writer);
    writer.flush();
  } catch (...) {
    xml_error = std::current_exception();
    xml.reset();
  }
  save_files([&](const fs::path&) { workbook.commit(); },
             [&](const fs::path&) {
               if (xml_error) std::rethrow_exception(xml_error);
               xml->commit();
             },
             output_folder, code_version, execution_time, model_path_input, error_dict, console, before_write);
}

void save_file(BackgroundWorkbook& workbook, const xml::Element& document, const fs::path& output_folder,
               std::string_view code_version, const std::tm& execution_time, std::string_view model_path_input,
               const DICT_ERROR& error_dict, std::ostream& console,
               const std::function<void(std::string_view)>& before_write) {
  save_file(
      workbook,
      [&](xml::StreamWriter& writer) {
        writer.declaration();
        writer.element(document);
      },
      output_folder, code_version, execution_time, model_path_input, error_dict, console, before_write);
}

}  // namespace zn

// xlsx-dump [--text] WORKBOOK: prints the first worksheet as the program reads it (typed, or
// every value as text with --text), one JSON value per line: first
// {"columns":[...],"kinds":[...]}, then one array per data row. A cell is null when missing,
// a number, a string or a truth value; whole numbers beyond the int64 range arrive as
// strings of their exact digits, because that is how the reader holds them. A workbook the
// reader refuses prints one line on stderr and exits with status 2.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "shared/util.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace {

// One kind per column: the kind of all its values, "mixed" when they differ, "empty" when
// it has none.
const char* column_kind(const std::vector<zn::Cell>& cells) {
  static constexpr const char* NAMES[] = {"empty", "integer", "float", "text", "boolean"};
  std::size_t kind = 0;
  for (const zn::Cell& c : cells) {
    if (c.index() == 0 || c.index() == kind) continue;
    if (kind != 0) return "mixed";
    kind = c.index();
  }
  return NAMES[kind];
}

// A JSON string. Bytes that are not valid UTF-8 print as U+FFFD, so that every line stays
// valid JSON whatever the workbook holds.
void append_string(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20) {
      out += fmt::format("\\u{:04x}", c);
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else {
      const std::size_t before = i;
      const char32_t cp = zn::decode_utf8(text, i);
      if (cp == 0xFFFD && text.substr(before, i - before) != "\xEF\xBF\xBD") zn::append_utf8(out, 0xFFFD);
      else out.append(text.substr(before, i - before));
    }
  }
  out += '"';
}

void append_cell(std::string& out, const zn::Cell& cell) {
  switch (zn::kind_of(cell)) {
    case zn::CellKind::MISSING: out += "null"; break;
    case zn::CellKind::INTEGER: out += std::to_string(std::get<std::int64_t>(cell)); break;
    // Shortest round-trip form with a decimal point or exponent, so a float never reads as
    // an integer; the reader holds no infinite or NaN value.
    case zn::CellKind::REAL: out += zn::format_float(std::get<double>(cell)); break;
    case zn::CellKind::TEXT: append_string(out, std::get<std::string>(cell)); break;
    case zn::CellKind::BOOLEAN: out += std::get<bool>(cell) ? "true" : "false"; break;
  }
}

void print(const zn::Table& table) {
  std::string line = "{\"columns\":[";
  for (std::size_t c = 0; c < table.column_count(); ++c) {
    if (c) line += ',';
    append_string(line, table.column_names()[c]);
  }
  line += "],\"kinds\":[";
  for (std::size_t c = 0; c < table.column_count(); ++c) {
    if (c) line += ',';
    append_string(line, column_kind(table.column(c)));
  }
  line += "]}\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  for (std::size_t r = 0; r < table.row_count(); ++r) {
    line.assign(1, '[');
    for (std::size_t c = 0; c < table.column_count(); ++c) {
      if (c) line += ',';
      append_cell(line, table.at(r, c));
    }
    line += "]\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  zn::XlsxReadOptions options;
  const char* path = nullptr;
  if (argc == 3 && std::string_view(argv[1]) == "--text") {
    options.mode = zn::XlsxReadMode::TEXT;
    path = argv[2];
  } else if (argc == 2 && !std::string_view(argv[1]).starts_with("--")) {
    path = argv[1];
  } else {
    std::cerr << "usage: xlsx-dump [--text] WORKBOOK\n";
    return 2;
  }
  try {
    print(zn::read_xlsx(path, options));
    return 0;
  } catch (const zn::XlsxReadError& e) {
    std::cerr << "xlsx-dump: " << e.what() << std::endl;
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "xlsx-dump: error: " << e.what() << std::endl;
    return 1;
  }
}

// xlsx-read-text WORKBOOK.xlsx: reads the first sheet with our workbook reader, every cell as
// text (as the civil Excel route reads a model), and prints its size. The floor against which
// bench/civil/run.sh measures the civil Excel route.
#include <iostream>

#include "xlsx/xlsx_reader.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: xlsx-read-text WORKBOOK.xlsx\n";
    return 2;
  }
  try {
    zn::XlsxReadOptions options;
    options.mode = zn::XlsxReadMode::TEXT;
    const zn::Table t = zn::read_xlsx(argv[1], options);
    std::cout << "{\"rows\": " << t.row_count() << ", \"columns\": " << t.column_count() << "}\n";
  } catch (const std::exception& e) {
    std::cerr << "xlsx-read-text: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

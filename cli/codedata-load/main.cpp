// codedata-load [--every-column] WORKBOOK: loads a tree-code workbook exactly as a conversion run does (the
// loader's console lines included), then prints one JSON line with what was loaded.
// Failures that are not results of the loader print one error line and exit with status 2.
#include <chrono>
#include <exception>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "codedata/codedata_loader.hpp"
#include "platform/interrupt_cleanup.hpp"
#include "shared/enum.hpp"
#include "shared/messages.hpp"
#include "shared/util.hpp"

int main(int argc, char** argv) {
  // Loading the tree code writes its cache: an interrupt leaves no temporary of it behind.
  zn::platform::remove_temporaries_on_interrupt(zn::messages::console::INTERRUPTED);
  // --every-column: the time includes building every column of a table read from its cache
  // (columns are otherwise built when first used).
  const bool every_column = argc == 3 && std::string(argv[1]) == "--every-column";
  if (argc != 2 && !every_column) {
    std::cerr << "usage: codedata-load [--every-column] WORKBOOK\n";
    return 2;
  }
  try {
    auto t0 = std::chrono::steady_clock::now();
    zn::CodedataLoadResult result = zn::open_codedata_file(argv[argc - 1]);
    if (every_column && result.data)
      for (std::size_t c = 0; c < result.data->column_count(); ++c) result.data->column(c);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    nlohmann::ordered_json out;
    out["status"] = result.status;
    out["code"] = result.code ? nlohmann::ordered_json(*result.code) : nlohmann::ordered_json(nullptr);
    auto columns = nlohmann::ordered_json::array();
    auto codes = nlohmann::ordered_json::array();
    std::size_t rows = 0;
    if (result.data) {
      const zn::CodedataTable& t = *result.data;
      rows = t.row_count();
      for (const auto& n : t.column_names()) columns.push_back(n);
      for (const auto& c : t.column(zn::PreprocessedCodedataColumn::CONTINUOUS_CODE.value))
        codes.push_back(zn::cell_text(c));
    }
    out["rows"] = rows;
    out["columns"] = std::move(columns);
    out["continuous_codes"] = std::move(codes);
    out["seconds"] = seconds;
    std::cout << out.dump() << std::endl;
    return 0;
  } catch (const std::exception& e) {
    std::cout << std::flush;
    std::cerr << "codedata-load: error: " << e.what() << std::endl;
    return 2;
  }
}

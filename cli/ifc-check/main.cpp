// ifc-check --codedata data/codedata_YYYYMM_NN.xlsx MODEL.ifc [MODEL.ifc ...]
//
// Loads the tree-code workbook as a conversion run does, runs the IFC file loop over the
// models in the order given, and prints the loop's console lines followed, as the last line,
// by one JSON object with the register, the data-check flag, the records, the project name
// and the applicable date. Writes no output files. Exit status 0 whatever the models hold;
// 2 with one line on standard error when the workbook cannot be loaded or the arguments are
// wrong; 1 with a diagnostic when the run fails for a reason that is no fault of a model.
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "codedata/codedata_loader.hpp"
#include "platform/interrupt_cleanup.hpp"
#include "run/ifc_check_json.hpp"
#include "run/ifc_route.hpp"
#include "run/startup.hpp"
#include "shared/messages.hpp"
#include "shared/util.hpp"

namespace {

constexpr std::string_view USAGE = "usage: ifc-check --codedata data/codedata_YYYYMM_NN.xlsx MODEL.ifc [MODEL.ifc ...]\n";

}  // namespace

int main(int argc, char** argv) {
  // Loading the tree code writes its cache: an interrupt leaves no temporary of it behind.
  zn::platform::remove_temporaries_on_interrupt(zn::messages::console::INTERRUPTED);
  std::string workbook;
  std::vector<std::string> models;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--codedata" && i + 1 < argc) workbook = argv[++i];
    else models.emplace_back(a);
  }
  if (workbook.empty() || models.empty()) {
    std::cerr << USAGE;
    return 2;
  }
  std::ios::sync_with_stdio(false);

  std::shared_ptr<const zn::CodedataTable> table;
  try {
    zn::CodedataLoadResult loaded = zn::open_codedata_file(workbook);
    if (!loaded.ok()) {
      std::cout << std::flush;
      std::cerr << "ifc-check: cannot load " << workbook << ": " << loaded.code.value_or("") << std::endl;
      return 2;
    }
    table = std::make_shared<const zn::CodedataTable>(std::move(*loaded.data));
  } catch (const std::exception& e) {
    std::cout << std::flush;
    std::cerr << "ifc-check: cannot load " << workbook << ": " << e.what() << std::endl;
    return 2;
  }

  try {
    const zn::IfcRunResult run = zn::convert_ifc(models, table, zn::get_code_version(workbook), std::cout);
    zn::write_ifc_check_json(std::cout, run);
    std::cout << std::endl;
    return 0;
  } catch (const std::exception& e) {
    std::cout << zn::messages::box::UNEXPECTED_ERROR << std::endl;
    std::cerr << "ifc-check: " << zn::type_name(typeid(e)) << ": " << e.what() << std::endl;
    return 1;
  }
}

// civil-gen: writes a generated civil Excel workbook.
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "civil_gen.hpp"

namespace {

// Printed to stdout for --help, and after each usage error to stderr.
constexpr std::string_view USAGE =
    "usage: civil-gen [--sections N] [--items N] [--codedata-rows N] [--codedata-seed N] [--seed N]\n"
    "                 [--code-version yyyyMM_nn] OUTPUT.xlsx\n"
    "  --sections N        cross-sections No.0, No.1, ... every 20 m (default 100)\n"
    "  --items N           rows per cross-section (default 4: area and slope, left and right)\n"
    "  --codedata-rows N   rows of the tree code the items come from, as codedata-gen --rows (default 2000)\n"
    "  --codedata-seed N   its seed, as codedata-gen --seed (default 1)\n"
    "  --seed N            seed of the quantities (default 1)\n"
    "  --code-version V    the CodeCriterion of every row (default 202501_01)\n";

// Exits with status 2, which sets argument errors apart from a failed write (status 1).
// [[noreturn]] lets callers skip returning after it.
[[noreturn]] void usage_error(std::string_view what) {
  std::cerr << "civil-gen: " << what << "\n" << USAGE;
  std::exit(2);
}

// Advances i past the value so the main loop continues with the next option. At most twelve
// decimal digits keep stoull from seeing a sign or overflowing, so "007" gives 7 while "-5" and
// "1e3" exit with status 2.
std::size_t number_arg(int argc, char** argv, int& i) {
  if (i + 1 >= argc) usage_error(std::string(argv[i]) + " needs a value");
  std::string v = argv[++i];
  if (v.empty() || v.size() > 12 || v.find_first_not_of("0123456789") != std::string::npos)
    usage_error("not a number: " + v);
  return std::stoull(v);
}

}  // namespace

int main(int argc, char** argv) {
  zn::civil_gen::Options o;
  std::string output;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    // Each option overwrites one field and a repeated option wins. Seeds are narrowed to 32 bits,
    // so 4294967297 becomes 1.
    if (a == "--sections") o.sections = number_arg(argc, argv, i);
    else if (a == "--items") o.items_per_section = number_arg(argc, argv, i);
    else if (a == "--codedata-rows") o.codedata_rows = number_arg(argc, argv, i);
    else if (a == "--codedata-seed") o.codedata_seed = static_cast<std::uint32_t>(number_arg(argc, argv, i));
    else if (a == "--seed") o.seed = static_cast<std::uint32_t>(number_arg(argc, argv, i));
    else if (a == "--code-version") {
      if (i + 1 >= argc) usage_error("--code-version needs a value");
      // The value is taken verbatim; no check against the yyyyMM_nn shape is made.
      o.code_version = argv[++i];
    } else if (a == "-h" || a == "--help") {
      std::cout << USAGE;
      return 0;
    } else if (!a.empty() && a[0] == '-') usage_error("unknown option " + std::string(a));
    else if (output.empty()) output = a;
    else usage_error("more than one output path");
  }
  if (output.empty()) usage_error("no output path");
  // Checking here turns the RowGenerator and empty-tree-code exceptions into usage errors. Zero
  // sections is allowed and writes a header-only sheet.
  if (o.items_per_section == 0) usage_error("--items must be at least 1");
  if (o.codedata_rows == 0) usage_error("--codedata-rows must be at least 1");
  try {
    // Parent directories of the output path are created by write_workbook, and any exception
    // becomes status 1.
    zn::civil_gen::write_workbook(output, o);
  } catch (const std::exception& e) {
    std::cerr << "civil-gen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

// codedata-gen: writes a generated work-type tree-code workbook.
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "codedata_gen.hpp"

namespace {

// Printed to stdout for --help, and after each usage error to stderr.
constexpr std::string_view USAGE =
    "usage: codedata-gen [--rows N] [--seed N] [--empty-l4 ROW] [--numeric-text] [--extra-column NAME]...\n"
    "                    [--full] [--inline-strings] [--question-names N] OUTPUT.xlsx\n"
    "  --rows N            data rows (default 2000)\n"
    "  --seed N            generator seed (default 1)\n"
    "  --empty-l4 ROW      leave the L4 management number of data row ROW (1-based) empty\n"
    "  --numeric-text      write every other L1 management number as zero-padded text (\"01\")\n"
    "  --extra-column NAME append a column NAME after the tree-code columns\n"
    "  --full              write the 23-column form (the two joined columns included)\n"
    "  --inline-strings    inline strings instead of the shared-string table\n"
    "  --question-names N  draw the questions from N different names (default: six common ones)\n";

// Status 2 marks argument errors; a failed write returns 1.
[[noreturn]] void usage_error(std::string_view what) {
  std::cerr << "codedata-gen: " << what << "\n" << USAGE;
  std::exit(2);
}

// Advances i past the value. Only decimal digits are accepted, so "-1" and "1e3" exit with status
// 2.
std::size_t number_arg(int argc, char** argv, int& i) {
  if (i + 1 >= argc) usage_error(std::string(argv[i]) + " needs a value");
  std::string v = argv[++i];
  if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos) usage_error("not a number: " + v);
  return std::stoull(v);
}

}  // namespace

int main(int argc, char** argv) {
  zn::codedata_gen::Options o;
  std::string output;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    // --rows 0 is accepted and gives a header-only sheet. Seeds are narrowed to 32 bits, so
    // 4294967297 becomes 1.
    if (a == "--rows") o.rows = number_arg(argc, argv, i);
    else if (a == "--seed") o.seed = static_cast<std::uint32_t>(number_arg(argc, argv, i));
    else if (a == "--empty-l4") o.empty_l4_row = number_arg(argc, argv, i);
    else if (a == "--numeric-text") o.numeric_text = true;
    else if (a == "--extra-column") {
      // Repeatable: each use appends one column in command-line order. The name is taken verbatim,
      // even one starting with '-'.
      if (i + 1 >= argc) usage_error("--extra-column needs a name");
      o.extra_columns.emplace_back(argv[++i]);
    } else if (a == "--full") o.full_form = true;
    else if (a == "--inline-strings") o.inline_strings = true;
    else if (a == "--question-names") o.question_names = number_arg(argc, argv, i);
    else if (a == "-h" || a == "--help") {
      std::cout << USAGE;
      return 0;
    } else if (!a.empty() && a[0] == '-') usage_error("unknown option " + std::string(a));
    else if (output.empty()) output = a;
    else usage_error("more than one output path");
  }
  // No other cross-option check is made; --empty-l4 0 matches no row.
  if (output.empty()) usage_error("no output path");
  try {
    // Any exception from generating or writing becomes status 1.
    zn::codedata_gen::write_workbook(output, o);
  } catch (const std::exception& e) {
    std::cerr << "codedata-gen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

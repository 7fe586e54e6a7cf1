// Feeds a civil sheet written as text to the civil Excel checks and, when they find no fault,
// to the civil builder: rows split on "\n", each row's twenty cells (DF_CIVIL's columns in
// order) split on "\t". The checks and the builder must not crash or throw; the estimation
// document written piece by piece must be the text the tree gives, and well-formed XML that
// the parser reads back.
#include <libxml/parser.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "civil/civil_rows.hpp"
#include "civil/civil_sheet/civil_xlsx_checks.hpp"
#include "civil/civil_table.hpp"
#include "civil/civil_totals.hpp"
#include "estimation_xml/xml_writer.hpp"
#include "shared/enum.hpp"
#include "shared/error_register.hpp"

namespace {

// Items 1_1_1_1_1 (answers 100001_1_1 and 100001_1_2), 1_1_1_1_2 (no answer: its answer cell
// empty) and 1_1_1_2_1 (answer 100004_1_1), with every column the builder reads, as the loader
// gives a tree code.
const zn::CodedataTable& tree_code() {
  static const zn::CodedataTable table = [] {
    struct Row {
      const char* l3;
      const char* l4;
      const char* answer;
    };
    const std::vector<Row> rows = {{"1", "1", "100001_1_1"}, {"1", "1", "100001_1_2"}, {"1", "2", ""},
                                   {"2", "1", "100004_1_1"}};
    zn::CodedataTable t;
    namespace C = zn::PreprocessedCodedataColumn;
    for (const zn::EnumText& c : C::members) {
      std::vector<zn::Cell> cells;
      for (const Row& r : rows) {
        std::string v = "名";
        if (c == C::CODE_L0.value || c == C::CODE_L1.value || c == C::CODE_L2.value) v = "1";
        else if (c == C::CODE_L3.value) v = r.l3;
        else if (c == C::CODE_L4.value) v = r.l4;
        else if (c == C::ANSWER_CODE.value) v = r.answer;
        // The workbook reader gives an empty cell as a missing one, never as an empty text.
        if (v.empty()) {
          cells.emplace_back();
          continue;
        }
        else if (c == C::CONTINUOUS_CODE.value) v = std::string("1_1_1_") + r.l3 + "_" + r.l4;
        else if (c == C::CONTINUOUS_NAME.value) v = "土木_道路_舗装_表層_材料";
        cells.emplace_back(v);
      }
      t.add_column(std::string(c.value), std::move(cells));
    }
    return t;
  }();
  return table;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  for (;;) {
    const std::size_t at = text.find(separator);
    out.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return out;
    text.remove_prefix(at + 1);
  }
}

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s\n%s\n", what, detail.c_str());
  std::abort();
}

void silent(void*, const char*, ...) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 16) return 0;
  xmlSetGenericErrorFunc(nullptr, silent);
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // The sheet as the workbook reader gives it: every cell text, a missing cell past a row's end.
  const std::vector<std::string> names = zn::civil::civil_columns();
  std::vector<std::vector<zn::Cell>> columns(names.size());
  for (std::string_view row : split(input, '\n')) {
    const std::vector<std::string_view> cells = split(row, '\t');
    for (std::size_t c = 0; c < names.size(); ++c)
      columns[c].push_back(c < cells.size() ? zn::Cell(std::string(cells[c])) : zn::Cell());
  }
  zn::Table sheet;
  for (std::size_t c = 0; c < names.size(); ++c) sheet.add_column(names[c], std::move(columns[c]));

  zn::civil::excel::PreparedSheet prepared = zn::civil::excel::prepare_df_civil(std::move(sheet));
  if (prepared.code) return 0;
  zn::DICT_ERROR errors;
  zn::civil::excel::check_df_civil(prepared.df_civil, tree_code(), "202501_01", errors, "model.xlsx");
  if (!errors.empty()) return 0;

  const zn::civil::CivilEstimation estimation = zn::civil::build_civil_estimation(
      prepared.df_civil, tree_code(), zn::civil::excel::l1_codes(prepared.df_civil), "202501");
  std::string streamed;
  zn::xml::StreamWriter writer([&](std::string_view piece) { streamed += piece; });
  estimation.write(writer);
  writer.flush();
  if (streamed != zn::xml::document_text(estimation.tree())) fail("the streamed document is not the tree's", streamed);
  xmlDocPtr doc = xmlReadMemory(streamed.data(), static_cast<int>(streamed.size()), "result.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (doc == nullptr) fail("the estimation document is not well formed", streamed);
  xmlFreeDoc(doc);
  return 0;
}

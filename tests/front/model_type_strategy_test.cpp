/*
 * Tests that get_strategy maps each of the texts "IFC", "J-LandXML" and "Excel" to its own
 * strategy class, settings key, label and file-dialog request, and throws NotImplementedError for
 * any other text. A FakeDialog stands in for the file dialog. It records every request it is given
 * and answers with fixed paths, so each case can check both what a strategy asks for and what it
 * makes of the answer. Saved paths are read from a Settings object under each strategy's own key.
 */
#include "front/model_type_strategy.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zn {
namespace {

using Paths = std::vector<std::string>;

// A dialog that hears what it is asked and answers with `answer`.
struct FakeDialog {
  // The paths every call returns. Left empty, the dialog behaves as a cancelled one, which
  // ACancelledDialogGivesAnEmptyText relies on.
  Paths answer;
  // Every request received, in call order, so a case can check how many requests were made and
  // what each one held.
  std::vector<FileDialogRequest> heard;
  // The callable captures this, so the FakeDialog must outlive every call made through it. Each
  // call records the request before it answers.
  FileDialogFunc func() {
    return [this](const FileDialogRequest& r) {
      heard.push_back(r);
      return answer;
    };
  }
};

TEST(ModelTypeStrategy, EachTypeHasItsKeyLabelAndDialog) {
  struct Case {
    const char* type;
    const char* key;
    const char* label;
    const char* title;
    const char* filter_name;
    const char* pattern;
    bool multiple;
  };
  for (const Case& c : std::vector<Case>{
           {"IFC", "input_ifc", "BIM/CIMモデルファイル (.ifc複数選択)", "IFCファイルを選択してください", "IFC Files",
            "*.ifc", true},
           {"J-LandXML", "input_xml", "BIM/CIMモデルファイル (.xml単数選択)", "XMLファイルを選択してください",
            "XML File", "*.xml", false},
           {"Excel", "input_xlsx", "BIM/CIMモデルファイル (.xlsx単数選択)", "Excelファイルを選択してください",
            "Excel File", "*.xlsx", false}}) {
    const auto strategy = get_strategy(c.type);
    EXPECT_EQ(strategy->get_display_label().config_key, c.key) << c.type;
    EXPECT_EQ(strategy->get_display_label().label, c.label) << c.type;
    // c.pattern + 2 skips the "*." of the pattern, so the one answered path is "/m/one.ifc",
    // "/m/one.xml" or "/m/one.xlsx".
    FakeDialog dialog{{"/m/one." + std::string(c.pattern + 2)}, {}};
    // When a single path is chosen, the result is that path as given, for every type, including
    // IFC with its multiple-choice dialog.
    EXPECT_EQ(strategy->browse_filename(dialog.func()), dialog.answer.front()) << c.type;
    ASSERT_EQ(dialog.heard.size(), 1u) << c.type;
    EXPECT_EQ(dialog.heard[0].title, c.title) << c.type;
    EXPECT_EQ(dialog.heard[0].filter_name, c.filter_name) << c.type;
    EXPECT_EQ(dialog.heard[0].filter_pattern, c.pattern) << c.type;
    EXPECT_EQ(dialog.heard[0].multiple, c.multiple) << c.type;
  }
}

TEST(ModelTypeStrategy, StrategyClassesByType) {
  EXPECT_NE(dynamic_cast<IFCStrategy*>(get_strategy("IFC").get()), nullptr);
  EXPECT_NE(dynamic_cast<JLandXMLStrategy*>(get_strategy("J-LandXML").get()), nullptr);
  EXPECT_NE(dynamic_cast<ExcelStrategy*>(get_strategy("Excel").get()), nullptr);
}

TEST(ModelTypeStrategy, IfcJoinsTheChosenFilesInTheDialogsOrder) {
  // The paths come back joined by ';' in the order the dialog gave them. They are not sorted, and
  // their case is kept (1.IFC stays upper-case).
  FakeDialog dialog{{"C:/b/2.ifc", "C:/a/1.IFC", "C:/c/3.ifc"}, {}};
  EXPECT_EQ(IFCStrategy().browse_filename(dialog.func()), "C:/b/2.ifc;C:/a/1.IFC;C:/c/3.ifc");
}

TEST(ModelTypeStrategy, ACancelledDialogGivesAnEmptyText) {
  for (const char* type : {"IFC", "J-LandXML", "Excel"}) {
    // A default FakeDialog answers with no path at all.
    FakeDialog dialog;
    EXPECT_EQ(get_strategy(type)->browse_filename(dialog.func()), "") << type;
  }
}

TEST(ModelTypeStrategy, TheSavedPathOfItsOwnType) {
  // input_type says Excel, yet each strategy reads only its own key. input_xlsx holds a number
  // instead of a text, so the Excel strategy yields an empty path.
  Settings settings = {{"version", "2.0"},      {"input_type", "Excel"}, {"input_ifc", "a.ifc;b.ifc"},
                       {"input_xml", "road.xml"}, {"input_xlsx", 3}};
  EXPECT_EQ(get_strategy("IFC")->get_initial_bim_cim_path(settings), "a.ifc;b.ifc");
  EXPECT_EQ(get_strategy("J-LandXML")->get_initial_bim_cim_path(settings), "road.xml");
  EXPECT_EQ(get_strategy("Excel")->get_initial_bim_cim_path(settings), "");  // not a text
  EXPECT_EQ(get_strategy("IFC")->get_initial_bim_cim_path(Settings::object()), "");
}

TEST(ModelTypeStrategy, AnyOtherTextIsNotImplemented) {
  // Matching is exact and case-sensitive, so the lower-case spellings, a trailing blank, other
  // names and the empty text all throw.
  for (const char* type : {"", "ifc", "IFC ", "XML", "excel", "LandXML"})
    EXPECT_THROW(get_strategy(type), NotImplementedError) << '"' << type << '"';
}

}  // namespace
}  // namespace zn

/*
 * Tests the pre-run checks of a model selection, each in a fresh temporary folder made the working
 * folder, so that relative paths in the selection text resolve to files the test writes. One test
 * walks a table of model type and semicolon-separated path text through model_selection_warning,
 * expecting the first fault or none. The other calls check_for_errors_on_execution with a posting
 * callback and a dialogue callback, recording both to check their order and what a missing
 * workbook does to its cache.
 */
#include "run/selection_checks.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ifc/fixtures/ifc_fixture.hpp"
#include "fixtures/in_folder.hpp"
#include "run/startup.hpp"

namespace zn {
namespace {

namespace fs = std::filesystem;
using ifc::test::TempDir;
using test::InFolder;

TEST(PreRunChecks, FirstFaultOfTheSelectionIsTheWarning) {
  TempDir dir;
  InFolder in(dir.path());
  // b/x.IFC and a/X.ifc differ from a/x.ifc only by case; the SAME_NAME rows below tell stem case
  // from extension case with them.
  for (const char* f : {"a/x.ifc", "b/x.IFC", "a/X.ifc", "c/y.ifc", "m.xml", "A.IFC", "w.xlsx"}) dir.write(f, "x");
  fs::create_directories("d/dir.ifc");
  fs::create_directories("e/dir.ifc");
  struct Case {
    const char* type;
    const char* text;
    // nullopt means the selection passes without a warning.
    std::optional<std::string_view> warning;
  };
  const std::vector<Case> cases = {
      {"IFC", "", messages::warning::NO_MODEL},
      {"IFC", " \t\xE3\x80\x80", messages::warning::NO_MODEL},
      {"IFC", "a/x.ifc;m.xml", messages::warning::WRONG_EXTENSION},
      {"IFC", "no dot", messages::warning::WRONG_EXTENSION},
      // a last path without an extension is refused, not dropped
      {"IFC", "a/x.ifc;c/y", messages::warning::WRONG_EXTENSION},
      {"J-LandXML", "m.xml;y", messages::warning::WRONG_EXTENSION},
      {"IFC", "m.xml", messages::warning::WRONG_EXTENSION},
      {"J-LandXML", "m.xml", std::nullopt},
      {"Excel", "w.xlsx", std::nullopt},
      {"Other", "a/x.ifc", messages::warning::WRONG_EXTENSION},
      {"IFC", "A.IFC", std::nullopt},
      {"IFC", "a/x.ifc;gone.ifc", messages::warning::NOT_FOUND},
      // names clash when stem and extension, the extension in any case, are the same
      {"IFC", "a/x.ifc;b/x.IFC", messages::warning::SAME_NAME},
      {"IFC", "a/X.ifc;b/x.IFC", std::nullopt},
      {"IFC", "c/y.ifc;c/y.ifc", messages::warning::SAME_NAME},
      // folders exist but do not count as names
      {"IFC", "d/dir.ifc;e/dir.ifc", std::nullopt},
      {"IFC", "a/x.ifc;c/y.ifc;A.IFC", std::nullopt},
  };
  // The streamed type and text name the failing row.
  for (const Case& c : cases)
    EXPECT_EQ(model_selection_warning(c.type, c.text), c.warning) << c.type << " " << c.text;
}

TEST(PreRunChecks, AWorkbookGoneSinceStartupTakesItsCacheAndIsShown) {
  TempDir dir;
  InFolder in(dir.path());
  dir.write("data/codedata_202501_01.xlsx", "x");
  dir.write("data/codedata_202404_01.pkl", "cache");
  dir.write("m.ifc", "x");
  std::vector<std::string> warnings, boxes;
  auto post = [&](std::string_view w) { warnings.emplace_back(w); };
  const DialogueFunc show = [&](const std::string& m, ErrorLevel l, void*) {
    boxes.push_back(std::string(error_level_text(l)) + ":" + m);
  };

  // The chosen workbook exists in "data" and m.ifc exists, so nothing is posted and the run may go
  // on.
  EXPECT_EQ(check_for_errors_on_execution("IFC", "m.ifc", "data", "codedata_202501_01.xlsx", post, show),
            PreRunResult::OK);
  // An empty selection only posts a warning; the next check confirms no box was shown.
  EXPECT_EQ(check_for_errors_on_execution("IFC", "", "data", "codedata_202501_01.xlsx", post, show),
            PreRunResult::WARNING);
  EXPECT_TRUE(boxes.empty());
  // a fault of the selection is posted first, then the missing workbook ends the run
  EXPECT_EQ(check_for_errors_on_execution("IFC", "m.xml", "data", "codedata_202404_01.xlsx", post, show),
            PreRunResult::CODEDATA_MISSING);
  // Warnings accumulate over the calls: none from the first, NO_MODEL from the second,
  // WRONG_EXTENSION from the third.
  EXPECT_EQ(warnings, (std::vector<std::string>{std::string(messages::warning::NO_MODEL),
                                                std::string(messages::warning::WRONG_EXTENSION)}));
  // codedata_202404_01.xlsx was never written, so one error box carries the coded message.
  EXPECT_EQ(boxes, std::vector<std::string>{"error:" + coded_message("EB2002-1")});
  // The cache with that workbook's stem is deleted with it.
  EXPECT_FALSE(fs::exists("data/codedata_202404_01.pkl"));
}

}  // namespace
}  // namespace zn

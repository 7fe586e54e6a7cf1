// The two extension rules side by side: the selection, settings and civil checks take none
// where the dot is first or last in the name; the IFC path check lets leading dots start none
// and keeps a final dot.
#include "shared/paths.hpp"

#include <gtest/gtest.h>

namespace zn {
namespace {

TEST(Paths, BaseNameAndBothExtensionRules) {
  struct Case {
    const char* path;
    const char* base;
    const char* extension;
    const char* after_leading_dots;
  };
  const Case cases[] = {
      {"C:/m/a.b.ifc", "a.b.ifc", ".ifc", ".ifc"},
      {"C:\\m\\model.IFC", "model.IFC", ".IFC", ".IFC"},
      {"C:/m\\x/model", "model", "", ""},
      {"C:/m/.ifc", ".ifc", "", ""},
      {"C:/m/..ifc", "..ifc", ".ifc", ""},
      {"C:/m/model.", "model.", "", "."},
      {"C:/m.ifc/model", "model", "", ""},
      {"model.ifc", "model.ifc", ".ifc", ".ifc"},
      {"C:/m/", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base_name(c.path), c.base) << c.path;
    EXPECT_EQ(path_extension(c.path), c.extension) << c.path;
    EXPECT_EQ(path_extension_after_leading_dots(c.path), c.after_leading_dots) << c.path;
  }
}

}  // namespace
}  // namespace zn

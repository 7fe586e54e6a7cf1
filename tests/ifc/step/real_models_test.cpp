// Every real model under ../shared/real-ifc opens, with the instance count and by-type counts
// that an independent count of its text gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ifc/step/step.hpp"

namespace zn::step {
namespace {

// Expected counts for one model; the path is relative to kDir, and its parent folder is the schema
// identifier the header must give.
struct RealModel {
  const char* path;
  size_t instances;
  size_t projects;
  size_t property_sets;
  size_t defines_by_properties;
  size_t objects;  // IfcObject with subtypes
};

// Counted with a regular expression over the text with strings and comments removed, and
// the subtypes of IfcObject taken from the EXPRESS schema.
const RealModel kModels[] = {
    {"IFC2X3/archicad-18_schependomlaan-prefab-vloer-lifttop.ifc", 371, 1, 8, 16, 7},
    {"IFC2X3/archicad-18_schependomlaan-staal.ifc", 13402, 1, 402, 565, 86},
    {"IFC2X3/handmade_qty000-assembly-psets-quantities.ifc", 100, 1, 4, 5, 6},
    {"IFC2X3/sketchup-ifcmanager_brp002-inner-bounds.ifc", 90, 1, 0, 0, 5},
    {"IFC2X3/tekla-structures-20_schependomlaan-kozijnen.ifc", 29058, 1, 1702, 2677, 1986},
    {"IFC4/constructivity_lop000-xhh-linefeed-comments.ifc", 162, 1, 4, 2, 1},
    {"IFC4/constructivity_ojp000-x2-linefeed.ifc", 162, 1, 4, 2, 1},
    {"IFC4/example-architecture_lay000-psets.ifc", 696, 1, 47, 47, 13},
    {"IFC4/geometrygym-rhino_ctx000-polygonal-face.ifc", 52, 1, 0, 0, 2},
    {"IFC4/redacted-arch-model_grf005.ifc", 32183, 1, 1627, 1919, 609},
    {"IFC4/revit-2024_sps005-wall-with-window.ifc", 368, 1, 15, 15, 7},
    {"IFC4/revit_gem001-rac-basic-sample-no-window.ifc", 411, 1, 11, 11, 9},
    {"IFC4X3/egis_bc003-alx1-reference.ifc", 1608, 1, 113, 113, 140},
    {"IFC4X3/railcomplete_bc001-al01.ifc", 13780, 1, 140, 140, 1048},
    {"IFC4X3_ADD1/acca_bc001-ps01.ifc", 108, 1, 0, 0, 7},
    {"IFC4X3_ADD1/civil3d_bc001-ps01.ifc", 109, 1, 4, 4, 8},
    {"IFC4X3_ADD2/acca-usbim_rfi-signalling.ifc", 22953, 1, 0, 0, 825},
    {"IFC4X3_ADD2/acca-usbim_rfi-telecom.ifc", 22248, 1, 34, 34, 659},
    {"IFC4X3_ADD2/acca-usbim_rfi-track-10.ifc", 34771, 1, 2812, 2812, 1507},
    {"IFC4X3_ADD2/bsi-sample_beam-extruded-solid.ifc", 28, 1, 0, 0, 2},
    {"IFC4X3_ADD2/bsi-sample_reinforcing-assembly.ifc", 434, 1, 0, 0, 37},
    {"IFC4X3_ADD2/civil3d-ifcinfra_cls000-classification.ifc", 2490, 1, 71, 71, 286},
    {"IFC4X3_ADD2/pgsuper_ifc105-bridge-assemblies.ifc", 1440, 1, 28, 38, 53},
    {"IFC4X3_ADD2/rdf_alb023-helmert-curve.ifc", 164, 1, 0, 0, 11},
    {"IFC4X3_RC4/acca_ssh02-sectioned-solid.ifc", 138, 1, 0, 0, 11},
    {"IFC4X3_RC4/bentley-openroads_test1.ifc", 2888, 1, 123, 123, 30},
};

const std::filesystem::path kDir = std::filesystem::path(ZN_SHARED_DIR) / "real-ifc";

TEST(StepRealModels, EveryModelOpensWithItsCounts) {
  // The models are optional, so the test is skipped, not failed, when their directory is absent.
  if (!std::filesystem::is_directory(kDir)) GTEST_SKIP() << kDir << " is absent";
  for (const RealModel& m : kModels) {
    SCOPED_TRACE(m.path);
    File f((kDir / m.path).string());
    // For example, "IFC4X3_ADD2/acca_..." must declare the schema IFC4X3_ADD2.
    EXPECT_EQ(f.schema_identifier(), std::filesystem::path(m.path).parent_path().string());
    EXPECT_EQ(f.size(), m.instances);
    EXPECT_EQ(f.instances_of("IfcProject").size(), m.projects);
    EXPECT_EQ(f.instances_of("IfcPropertySet").size(), m.property_sets);
    EXPECT_EQ(f.instances_of("IfcRelDefinesByProperties").size(), m.defines_by_properties);
    // instances_of counts subtypes as well, as the objects column, taken with subtypes, requires.
    EXPECT_EQ(f.instances_of("IfcObject").size(), m.objects);
    // Runs after the counts; it throws StepError on the first value that fails to decode or
    // reference that fails to resolve.
    f.validate();  // every value decodes and every reference resolves
  }
}

TEST(StepRealModels, MalformedExampleFailsWhereTheGarbageStands) {
  if (!std::filesystem::is_directory(kDir)) GTEST_SKIP() << kDir << " is absent";
  try {
    File f((kDir / "IFC4X3_ADD1/header-example_MALFORMED.ifc").string());
    // Opening must throw; reaching this line means the file opened.
    FAIL();
  } catch (const StepError& e) {
    EXPECT_EQ(e.line(), 10u);
    EXPECT_EQ(e.column(), 9u);  // the raw U+2026 after "#1 =();"
  }
}

// Texts written with every kind of escape in real models decode to the characters meant.
TEST(StepRealModels, EscapedTextsDecode) {
  if (!std::filesystem::is_directory(kDir)) GTEST_SKIP() << kDir << " is absent";
  File rail((kDir / "IFC4X3/railcomplete_bc001-al01.ifc").string());
  // The header's originating system contains the registered sign once decoded.
  EXPECT_NE(rail.header().originating_system.find("\u00AE"), std::string::npos);
  File acca((kDir / "IFC4X3_ADD1/acca_bc001-ps01.ifc").string());
  bool found = false;
  // One author entry with an apostrophe must decode to exactly that text.
  for (const std::string& a : acca.header().author) found |= a == "Alfonso D'Urso";
  EXPECT_TRUE(found);
  File bentley((kDir / "IFC4X3_RC4/bentley-openroads_test1.ifc").string());
  size_t squared = 0;
  // Counts property names that contain a superscript two after decoding; at least one must.
  for (Instance p : bentley.instances_of("IfcPropertySingleValue"))
    squared += p.attribute("Name").as_string().find("\u00B2") != std::string::npos;
  EXPECT_GT(squared, 0u);
  // The description attribute of a property has its IFC4X3_ADD2 name.
  File telecom((kDir / "IFC4X3_ADD2/acca-usbim_rfi-telecom.ifc").string());
  Instance p = telecom.instances_of("IfcPropertySingleValue").at(0);
  // In this schema attribute 1 of IfcPropertySingleValue is named Specification, and reading it by
  // that name must not throw.
  EXPECT_EQ(p.type().attribute_name(1), "Specification");
  p.attribute("Specification");
}

}  // namespace
}  // namespace zn::step

// The walk's resolution of an object's relationships: the structures that contain it
// (directly, or else through its element assembly) and the property sets defined for it.
#include "ifc/object_walk.hpp"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "ifc/fixtures/ifc_fixture.hpp"

namespace zn::ifc {
namespace {

using test::ModelBuilder;

std::vector<std::string> names(const std::vector<step::Instance>& instances) {
  std::vector<std::string> out;
  std::string buffer;
  for (const step::Instance& i : instances) out.emplace_back(i.attribute("Name").as_string(&buffer));
  return out;
}

struct Resolved {
  std::vector<std::string> structures, property_sets;
  bool operator==(const Resolved&) const = default;
};
void PrintTo(const Resolved& r, std::ostream* os) {
  *os << "structures " << testing::PrintToString(r.structures) << ", property sets "
      << testing::PrintToString(r.property_sets);
}

std::map<std::string, Resolved> resolve_all(const step::File& file) {
  ObjectWalk walk(file);
  std::map<std::string, Resolved> out;
  std::vector<step::Instance> structures, psets;
  for (const step::Instance& object : walk.objects()) {
    structures.clear();
    psets.clear();
    walk.resolve(object, structures, psets);
    out[names({object})[0]] = Resolved{names(structures), names(psets)};
  }
  return out;
}

TEST(ObjectWalk, ResolvesContainmentsAssembliesAndSharedSets) {
  for (const char* schema : {"IFC2X3", "IFC4"}) {
    SCOPED_TRACE(schema);
    ModelBuilder b(schema);
    const int first = b.storey("1F");
    const int second = b.storey("2F");
    const int alone = b.element("A");
    const int part = b.element("B");
    const int both = b.element("C");  // part of the assembly and contained itself
    const int whole = b.assembly("X");
    b.contain(first, {alone, both});
    b.contain(second, {whole});
    b.aggregate(whole, {part, both});
    const int shared = b.pset("P", {b.single("n", "d", "IFCREAL(1.)")});
    b.define(shared, {alone, part});
    b.define(b.pset("Q", {}), {alone});
    // Quantities are definitions too, but no property set.
    b.define(b.add("IFCELEMENTQUANTITY(" + b.guid() + ",$,'E',$,$,())"), {part});
    const step::File file = b.file();

    const std::map<std::string, Resolved> got = resolve_all(file);
    const std::map<std::string, Resolved> want = {
        // A relationship counts for every instance it references, so a structure that
        // contains elements is its own containing structure, as the converter reports it.
        {"1F", {{"1F"}, {}}},
        {"2F", {{"2F"}, {}}},
        {"A", {{"1F"}, {"P", "Q"}}},
        {"B", {{"2F"}, {"P"}}},
        {"C", {{"1F"}, {}}},
        {"X", {{"2F"}, {}}},
    };
    EXPECT_EQ(got, want);
  }
}

// Every part of an assembly finds the assembly's structures, and every object of a shared
// definer its sets, however many ask and in whichever order.
TEST(ObjectWalk, SharedRelationshipsServeEveryObject) {
  ModelBuilder b("IFC4");
  const int storey = b.storey("S");
  const int whole = b.assembly("X");
  std::vector<int> parts;
  for (int i = 0; i < 5; ++i) parts.push_back(b.element("p" + std::to_string(i)));
  b.contain(storey, {whole});
  b.aggregate(whole, parts);
  b.define(b.pset("P", {}), parts);
  const std::map<std::string, Resolved> got = resolve_all(b.file());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(got.at("p" + std::to_string(i)), (Resolved{{"S"}, {"P"}}));
}

// A fault of the model surfaces where it is first met, as the reader's error.
TEST(ObjectWalk, ReferenceToNoInstanceThrows) {
  ModelBuilder b("IFC4");
  const int beam = b.element("A");
  b.add("IFCRELCONTAINEDINSPATIALSTRUCTURE(" + b.guid() + ",$,$,$,(#" + std::to_string(beam) + "),#999)");
  const step::File file = b.file();
  ObjectWalk walk(file);
  std::vector<step::Instance> structures, psets;
  ASSERT_EQ(walk.objects().size(), 1u);
  EXPECT_THROW(walk.resolve(walk.objects()[0], structures, psets), step::StepError);
}

// ifc-walk's walk is strict: a value it reads as a reference and that is none stops it. It
// reads an object's aggregations only when no containment holds the object.
TEST(ObjectWalk, ValueThatIsNoReferenceThrowsWhereItIsRead) {
  struct Case { std::string name; bool contained; std::string rel; bool throws; };
  const std::vector<Case> cases = {
      {"containment without a structure", false, "IFCRELCONTAINEDINSPATIALSTRUCTURE(%g,$,$,$,(%o),$)", true},
      {"definer without a definition", true, "IFCRELDEFINESBYPROPERTIES(%g,$,$,$,(%o),$)", true},
      {"aggregation without a whole", false, "IFCRELAGGREGATES(%g,$,$,$,$,(%o))", true},
      {"aggregation without a whole, of a contained object", true, "IFCRELAGGREGATES(%g,$,$,$,$,(%o))", false},
  };
  for (const Case& c : cases) {
    ModelBuilder b("IFC4");
    const int storey = b.storey("S");
    const int beam = b.element("A");
    if (c.contained) b.contain(storey, {beam});
    std::string rel = c.rel;
    rel.replace(rel.find("%g"), 2, b.guid());
    rel.replace(rel.find("%o"), 2, "#" + std::to_string(beam));
    b.add(rel);
    const step::File file = b.file();
    ObjectWalk walk(file);
    std::vector<step::Instance> structures, psets;
    ASSERT_EQ(walk.objects().size(), 2u) << c.name;
    if (c.throws) {
      EXPECT_THROW(walk.resolve(walk.objects()[1], structures, psets), step::StepError) << c.name;
    } else {
      walk.resolve(walk.objects()[1], structures, psets);
      EXPECT_EQ(names(structures), std::vector<std::string>{"S"}) << c.name;
    }
  }
}

}  // namespace
}  // namespace zn::ifc

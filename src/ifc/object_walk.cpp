#include "ifc/object_walk.hpp"

namespace zn::ifc {

ObjectWalk::ObjectWalk(const step::File& file) : walk_(file, policy_), objects_(file.instances_of("IfcObject")) {}

void ObjectWalk::resolve(const step::Instance& object, std::vector<step::Instance>& structures,
                         std::vector<step::Instance>& property_sets) {
  using Kind = BasicObjectWalk<InstanceWalkPolicy>::Relation::Kind;
  walk_.resolve(object);
  for (const auto& r : walk_.relations()) {
    if (r.kind == Kind::CONTAINED) {
      structures.push_back(r.structure);
    } else if (r.kind == Kind::DEFINES) {
      const std::span<const step::Instance> sets = walk_.sets(r);
      property_sets.insert(property_sets.end(), sets.begin(), sets.end());
    }
  }
  if (walk_.contained()) return;
  walk_.assemblies([&](std::span<const step::Instance> s) { structures.insert(structures.end(), s.begin(), s.end()); });
}

}  // namespace zn::ifc

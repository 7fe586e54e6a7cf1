/*
 * Runs the strict instance walk: it lists every IfcObject once, then for each object gathers its
 * containing structures, falling back to its assemblies' containments, and its property sets.
 */
#include "ifc/object_walk.hpp"

namespace zn::ifc {

ObjectWalk::ObjectWalk(const step::File& file) : walk_(file, policy_), objects_(file.instances_of("IfcObject")) {}

void ObjectWalk::resolve(const step::Instance& object, std::vector<step::Instance>& structures,
                         std::vector<step::Instance>& property_sets) {
  walk_.resolve(object, property_sets);
  for (const auto& r : walk_.relations())
    if (r.kind == BasicObjectWalk<InstanceWalkPolicy>::Relation::Kind::CONTAINED) structures.push_back(r.structure);
  // Assemblies are consulted only for an object that no containment holds.
  if (walk_.contained()) return;
  walk_.assemblies([&](std::span<const step::Instance> s) {
    for (const step::Instance& structure : s) structures.push_back(structure);
  });
}

}  // namespace zn::ifc

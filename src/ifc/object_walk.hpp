// The IFC route's object walk at the level of relationships: for each object of a model, the
// structures that contain it (directly, or else through the element assembly it is a part
// of) and the property sets its definitions name. ifc-walk, the floor the converter's walk is
// measured against, reads a model through it; the processor resolves the same relationships
// in the same order and shape, and also keeps per set what its quantity readers need.
//
// A relationship of several objects is resolved once: an assembly's containments when its
// first part asks, and a definer's property sets when its first object asks; a definer of a
// single object is resolved when that object is walked and kept nowhere, so a model with one
// relationship per object keeps none of them. Faults of the model (a reference to no
// instance, a set of definitions nested deeper than one level) throw step::StepError where
// they are first met.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ifc/step/step.hpp"

namespace zn::ifc {

class ObjectWalk {
 public:
  explicit ObjectWalk(const step::File& file);

  // Every IfcObject of the model, in file order.
  const std::vector<step::Instance>& objects() const { return objects_; }

  // Appends to `structures` the RelatingStructure of each containment among the instances
  // that reference `object`, in the order of its inverse references (a structure that
  // contains elements therefore finds itself, as the converter has always reported it); when there is none, those of each containment of each
  // element assembly that aggregates it. Appends to `property_sets` the property sets that
  // its IfcRelDefinesByProperties define (a set of definitions is looked into one level);
  // definitions of other classes are left out.
  void resolve(const step::Instance& object, std::vector<step::Instance>& structures,
               std::vector<step::Instance>& property_sets);

 private:
  void definitions(const step::Value& def, std::vector<step::Instance>& out) const;
  const std::vector<step::Instance>& assembly_structures(const step::Instance& assembly);

  const step::File& file_;
  step::EntityType contained_, defines_, aggregates_, assembly_, property_set_;
  std::size_t relating_structure_, relating_definition_, defines_related_, relating_object_;
  std::vector<step::Instance> objects_;
  // Structures of each element assembly met, by instance index.
  std::unordered_map<std::size_t, std::vector<step::Instance>> assemblies_;
  // Definers of several objects: where their property sets stand in shared_sets_.
  std::unordered_map<std::size_t, std::pair<std::uint32_t, std::uint32_t>> shared_definers_;
  std::vector<step::Instance> shared_sets_;
};

}  // namespace zn::ifc

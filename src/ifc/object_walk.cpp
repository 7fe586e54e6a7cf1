#include "ifc/object_walk.hpp"

namespace zn::ifc {

namespace {

// A list of more than one item, found without passing over the rest of a long list.
bool several(const step::Value& v) {
  if (v.kind() != step::Kind::LIST) return false;
  auto it = v.begin();
  const auto end = v.end();
  return !(it == end) && !(++it == end);
}

}  // namespace

ObjectWalk::ObjectWalk(const step::File& file)
    : file_(file),
      contained_(file.entity_type("IfcRelContainedInSpatialStructure")),
      defines_(file.entity_type("IfcRelDefinesByProperties")),
      aggregates_(file.entity_type("IfcRelAggregates")),
      assembly_(file.entity_type("IfcElementAssembly")),
      property_set_(file.entity_type("IfcPropertySet")),
      // Positions on the relationships' own classes: the walk takes exactly these classes, so
      // a position is looked up once per model instead of by name per relationship.
      relating_structure_(*contained_.attribute_index("RelatingStructure")),
      relating_definition_(*defines_.attribute_index("RelatingPropertyDefinition")),
      defines_related_(*defines_.attribute_index("RelatedObjects")),
      relating_object_(*aggregates_.attribute_index("RelatingObject")),
      objects_(file.instances_of("IfcObject")) {}

void ObjectWalk::definitions(const step::Value& def, std::vector<step::Instance>& out) const {
  if (def.kind() != step::Kind::LIST) {
    const step::Instance d = def.as_instance();
    if (d.is_a(property_set_)) out.push_back(d);
    return;
  }
  // A set of definitions: only this one level is looked into; a list inside it is no
  // reference and fails as such.
  for (step::Value v : def) {
    const step::Instance d = v.as_instance();
    if (d.is_a(property_set_)) out.push_back(d);
  }
}

const std::vector<step::Instance>& ObjectWalk::assembly_structures(const step::Instance& assembly) {
  auto [it, fresh] = assemblies_.try_emplace(assembly.index());
  if (fresh)
    for (step::Instance r : file_.inverse(assembly))
      if (r.type() == contained_) it->second.push_back(r.attribute(relating_structure_).as_instance());
  return it->second;
}

void ObjectWalk::resolve(const step::Instance& object, std::vector<step::Instance>& structures,
                         std::vector<step::Instance>& property_sets) {
  bool contained = false;
  for (step::Instance rel : file_.inverse(object)) {
    const step::EntityType type = rel.type();
    if (type == contained_) {
      structures.push_back(rel.attribute(relating_structure_).as_instance());
      contained = true;
    } else if (type == defines_) {
      const auto key = rel.index();
      if (auto it = shared_definers_.find(key); it != shared_definers_.end()) {
        const auto [first, count] = it->second;
        property_sets.insert(property_sets.end(), shared_sets_.begin() + first, shared_sets_.begin() + first + count);
        continue;
      }
      // The definition first, so that a malformed relationship fails where the walk has
      // always met it; then whether it serves several objects. Reading from the start again
      // costs little: a relationship of one object is short, and a long one keeps where its
      // attributes start.
      const step::Value def = rel.attribute(relating_definition_);
      const step::Value related = rel.attribute(defines_related_);
      if (several(related)) {
        const auto first = static_cast<std::uint32_t>(shared_sets_.size());
        definitions(def, shared_sets_);
        const auto count = static_cast<std::uint32_t>(shared_sets_.size() - first);
        shared_definers_.emplace(key, std::make_pair(first, count));
        property_sets.insert(property_sets.end(), shared_sets_.begin() + first, shared_sets_.end());
      } else {
        definitions(def, property_sets);
      }
    }
  }
  if (contained) return;
  for (step::Instance rel : file_.inverse(object)) {
    if (rel.type() != aggregates_) continue;
    const step::Instance whole = rel.attribute(relating_object_).as_instance();
    if (whole.type() != assembly_) continue;
    const std::vector<step::Instance>& s = assembly_structures(whole);
    structures.insert(structures.end(), s.begin(), s.end());
  }
}

}  // namespace zn::ifc

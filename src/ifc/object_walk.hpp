// The IFC route's object walk at the level of relationships: for each object of a model, the
// structures that contain it (directly, or else through the element assembly it is a part
// of) and the property sets its definitions name. It is the one walk of both its readers:
// ifc-walk, the floor the converter's walk is measured against, takes the instances
// themselves (ObjectWalk, below); the converter's processor takes what its quantity readers
// need of them (a structure's Name, interned; a set's layout, version check, name and date;
// how many sets of the year-month a definer names). What a structure and a property set
// become, and how strictly the walk reads, is its reader's policy (see BasicObjectWalk).
//
// A relationship of several objects is resolved once: an assembly's containments when its
// first part asks, and a definer's property sets when its first object asks; a definer of a
// single object is resolved when that object is walked and kept nowhere, so a model with one
// relationship per object keeps none of them. Faults of the model that no policy passes over
// (a reference to no instance, a malformed value, a missing attribute) throw step::StepError
// where they are first met.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ifc/step/step.hpp"

namespace zn::ifc {

// The walk, for a policy class P that declares:
//
//   using Structure, Set;  what a containment's RelatingStructure and a property set become
//   using Facts;           what a definer yields beside its sets (default-constructible)
//   Structure structure(const step::Instance& s);
//       s is invalid when a lenient walk found no reference
//   void property_set(const step::Instance& set, bool read, Facts&, std::vector<Set>& out);
//       for every IfcPropertySet a definer names, in order; `read` is false for a subtype of
//       IfcRelDefinesByProperties, whose sets only count
//   static constexpr bool lenient;
//       a RelatingStructure, RelatingObject or definition that is no reference is none, where
//       a strict walk throws step::StepError
//   static constexpr bool definer_subtypes;
//       subtypes of IfcRelDefinesByProperties are definers too (else the exact class only)
//   static constexpr bool eager;
//       every relationship of an object is resolved in full when the object is walked: first
//       whether it relates several objects (all of them counted), then the rest, and a
//       containment or aggregation of several objects is kept as a definer of several is; the
//       object's assemblies are resolved with the rest. Otherwise a containment is read each
//       time and never kept, an aggregation is resolved only for an object that no
//       containment holds, and a definer's definition is read before its related objects,
//       whose second item alone tells whether there are several.
//       Both read the same of a well-formed model. On a malformed one the order decides which
//       fault is met first, and each reader keeps the order it has always had.
template <class P>
class BasicObjectWalk {
 public:
  using Structure = typename P::Structure;
  using Set = typename P::Set;
  using Facts = typename P::Facts;

  // One relationship of the walked object, as resolved.
  struct Relation {
    enum class Kind : std::uint8_t {
      CONTAINED,   // a containment: `structure`
      DEFINES,     // a definer: its sets (see resolve), `facts`
      ASSEMBLY,    // an aggregation by an element assembly: its structures, see assemblies()
      AGGREGATES,  // an aggregation not resolved yet (a walk that is not eager)
      OTHER        // an aggregation by anything else: no relation of the object
    };
    Kind kind = Kind::OTHER;
    bool kept = false;                   // resolved once for several objects
    std::uint32_t first = 0, count = 0;  // DEFINES: its sets; ASSEMBLY: the assembly's structures
    std::uint32_t rel = 0;               // the relationship's index in the file
    [[no_unique_address]] Facts facts{};
    Structure structure{};
  };

  BasicObjectWalk(const step::File& file, P& policy)
      : file_(file),
        policy_(policy),
        contained_(file.entity_type("IfcRelContainedInSpatialStructure")),
        defines_(file.entity_type("IfcRelDefinesByProperties")),
        aggregates_(file.entity_type("IfcRelAggregates")),
        assembly_(file.entity_type("IfcElementAssembly")),
        property_set_(file.entity_type("IfcPropertySet")),
        // Positions on the relationships' own classes (inherited attributes come first, so
        // they hold for subtypes too): looked up once per model instead of by name.
        relating_structure_(*contained_.attribute_index("RelatingStructure")),
        contained_related_(*contained_.attribute_index("RelatedElements")),
        relating_definition_(*defines_.attribute_index("RelatingPropertyDefinition")),
        defines_related_(*defines_.attribute_index("RelatedObjects")),
        relating_object_(*aggregates_.attribute_index("RelatingObject")),
        aggregates_related_(*aggregates_.attribute_index("RelatedObjects")) {}

  // Resolves the relationships among the instances that reference `object`, in the order of
  // its inverse references (a structure that contains elements therefore finds itself, as the
  // converter has always reported it); relationships of other classes are left out. Appends
  // the property sets of its definers, in that order, to `sets`: a DEFINES relation's are
  // sets[first, first + count).
  void resolve(const step::Instance& object, std::vector<Set>& sets) {
    used_ = 0;
    contained_now_ = false;
    for (step::Instance rel : file_.inverse(object)) {
      const step::EntityType type = rel.type();
      // Each is resolved where it stands in the list.
      if (type == contained_) {
        containment(rel, next());
        contained_now_ = true;
      } else if (type == defines_) {
        definer(rel, true, next(), sets);
      } else if (P::definer_subtypes && type.is_subtype_of(defines_)) {
        definer(rel, false, next(), sets);
      } else if (type == aggregates_) {
        aggregation(rel, next());
        if (relations_[used_ - 1].kind == Relation::Kind::OTHER) --used_;
      }
    }
  }

  // The last object resolved: its relationships, and whether a containment holds it.
  std::span<const Relation> relations() const { return {relations_.data(), used_}; }
  bool contained() const { return contained_now_; }

  // For the element assemblies that aggregate the last object resolved, in order: calls
  // `each(std::span<const Structure>)` with the RelatingStructure of each containment of the
  // assembly (possibly none). An object's assemblies matter only when no containment holds it.
  template <class F>
  void assemblies(F&& each) {
    for (Relation& r : std::span<Relation>(relations_.data(), used_)) {
      if (r.kind == Relation::Kind::AGGREGATES) by_assembly(r);
      if (r.kind != Relation::Kind::ASSEMBLY) continue;
      each(std::span<const Structure>(assembly_structures_.data() + r.first, r.count));
    }
  }

 private:
  step::Instance reference(const step::Value& v) const {
    if constexpr (P::lenient)
      if (v.kind() != step::Kind::REFERENCE) return {};
    return v.as_instance();
  }

  // Whether a relationship's related objects are several.
  static bool several(const step::Value& related) {
    if (related.kind() != step::Kind::LIST) return false;
    if constexpr (P::eager) {
      return related.size() > 1;
    } else {
      // Without passing over the rest of a long list.
      auto it = related.begin();
      const auto end = related.end();
      return !(it == end) && !(++it == end);
    }
  }

  const Relation* kept(const step::Instance& rel) const {
    const auto it = kept_.find(static_cast<std::uint32_t>(rel.index()));
    return it == kept_.end() ? nullptr : &it->second;
  }
  void keep(const Relation& r) { kept_.emplace(r.rel, r); }

  // A fresh relation at the end of the walked object's; their storage is reused from object
  // to object.
  Relation& next() {
    if (used_ == relations_.size()) [[unlikely]]
      relations_.resize(used_ + 8);
    Relation& r = relations_[used_++];
    r = Relation();
    return r;
  }

  // Each of these fills `r`, a Relation as default-constructed.
  void containment(const step::Instance& rel, Relation& r) {
    if constexpr (P::eager) {
      if (const Relation* k = kept(rel)) {
        r = *k;
        return;
      }
      r.kept = several(rel.attribute(contained_related_));
    }
    r.kind = Relation::Kind::CONTAINED;
    r.rel = static_cast<std::uint32_t>(rel.index());
    r.structure = policy_.structure(reference(rel.attribute(relating_structure_)));
    if (r.kept) keep(r);
  }

  void definer(const step::Instance& rel, bool read, Relation& r, std::vector<Set>& out) {
    if (const Relation* k = kept(rel)) {
      r = *k;
      append_kept(r, out);
      return;
    }
    r.kind = Relation::Kind::DEFINES;
    r.rel = static_cast<std::uint32_t>(rel.index());
    step::Value def;
    if constexpr (P::eager) {  // the order matters on a malformed model only (see above)
      r.kept = several(rel.attribute(defines_related_));
      def = rel.attribute(relating_definition_);
    } else {
      def = rel.attribute(relating_definition_);
      r.kept = several(rel.attribute(defines_related_));
    }
    std::vector<Set>& sets = r.kept ? kept_sets_ : out;
    r.first = static_cast<std::uint32_t>(sets.size());
    if (def.kind() != step::Kind::LIST) {
      definition(reference(def), read, r.facts, sets);
    } else {
      // A set of definitions: each counts as if it stood alone. Only this one level is looked
      // into; a list inside it is no reference.
      for (step::Value d : def) definition(reference(d), read, r.facts, sets);
    }
    r.count = static_cast<std::uint32_t>(sets.size() - r.first);
    if (!r.kept) return;
    keep(r);
    append_kept(r, out);
  }

  // Appends the sets of a kept definer to the object's, where `r` then points.
  void append_kept(Relation& r, std::vector<Set>& out) const {
    const auto first = static_cast<std::uint32_t>(out.size());
    for (std::uint32_t i = r.first; i < r.first + r.count; ++i) out.push_back(kept_sets_[i]);
    r.first = first;
  }

  // Only property sets are the walk's; other definitions (element quantities and the like)
  // are left out.
  void definition(const step::Instance& d, bool read, Facts& facts, std::vector<Set>& sets) {
    if (d && d.is_a(property_set_)) policy_.property_set(d, read, facts, sets);
  }

  void aggregation(const step::Instance& rel, Relation& r) {
    if constexpr (P::eager) {
      if (const Relation* k = kept(rel)) {
        r = *k;
        return;
      }
      r.kept = several(rel.attribute(aggregates_related_));
    }
    r.kind = Relation::Kind::AGGREGATES;
    r.rel = static_cast<std::uint32_t>(rel.index());
    if constexpr (P::eager) {
      by_assembly(r);
      if (r.kept) keep(r);
    }
  }

  // Resolves an aggregation: ASSEMBLY when its whole is an element assembly, else OTHER.
  void by_assembly(Relation& r) {
    const step::Instance whole = reference(file_[r.rel].attribute(relating_object_));
    if (!whole || whole.type() != assembly_) {
      r.kind = Relation::Kind::OTHER;
      return;
    }
    r.kind = Relation::Kind::ASSEMBLY;
    std::tie(r.first, r.count) = assembly(whole);
  }

  // The structures of an element assembly's containments, resolved when its first part asks.
  std::pair<std::uint32_t, std::uint32_t> assembly(const step::Instance& whole) {
    const auto key = static_cast<std::uint32_t>(whole.index());
    if (auto it = assemblies_.find(key); it != assemblies_.end()) return it->second;
    const auto first = static_cast<std::uint32_t>(assembly_structures_.size());
    for (step::Instance c : file_.inverse(whole))
      if (c.type() == contained_) {
        Relation r;
        containment(c, r);
        assembly_structures_.push_back(std::move(r.structure));
      }
    const std::pair<std::uint32_t, std::uint32_t> range(first, static_cast<std::uint32_t>(assembly_structures_.size() - first));
    assemblies_.emplace(key, range);
    return range;
  }

  const step::File& file_;
  P& policy_;
  step::EntityType contained_, defines_, aggregates_, assembly_, property_set_;
  std::size_t relating_structure_, contained_related_, relating_definition_, defines_related_, relating_object_,
      aggregates_related_;

  // Relationships of several objects, by instance index; the sets of kept definers.
  std::unordered_map<std::uint32_t, Relation> kept_;
  std::vector<Set> kept_sets_;
  // Element assemblies met, by instance index: where their structures stand.
  std::unordered_map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> assemblies_;
  std::vector<Structure> assembly_structures_;
  // The last object resolved.
  std::vector<Relation> relations_;  // the first used_ of them
  std::size_t used_ = 0;
  bool contained_now_ = false;
};

// The walk in instances, strict: a value the walk reads as a reference that is none throws.
struct InstanceWalkPolicy {
  using Structure = step::Instance;
  using Set = step::Instance;
  struct Facts {};
  static constexpr bool lenient = false;
  static constexpr bool definer_subtypes = false;
  static constexpr bool eager = false;
  Structure structure(const step::Instance& s) { return s; }
  void property_set(const step::Instance& set, bool, Facts&, std::vector<Set>& out) { out.push_back(set); }
};

class ObjectWalk {
 public:
  explicit ObjectWalk(const step::File& file);
  // The walk holds its policy by reference.
  ObjectWalk(const ObjectWalk&) = delete;
  ObjectWalk& operator=(const ObjectWalk&) = delete;

  // Every IfcObject of the model, in file order.
  const std::vector<step::Instance>& objects() const { return objects_; }

  // Appends to `structures` the RelatingStructure of each containment among the instances
  // that reference `object`, in the order of its inverse references; when there is none,
  // those of each containment of each element assembly that aggregates it. Appends to
  // `property_sets` the property sets that its IfcRelDefinesByProperties define (a set of
  // definitions is looked into one level); definitions of other classes are left out.
  void resolve(const step::Instance& object, std::vector<step::Instance>& structures,
               std::vector<step::Instance>& property_sets);

 private:
  InstanceWalkPolicy policy_;
  BasicObjectWalk<InstanceWalkPolicy> walk_;
  std::vector<step::Instance> objects_;
};

}  // namespace zn::ifc

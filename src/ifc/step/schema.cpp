// Runtime form of the generated schema tables, and EntityType.
#include <algorithm>
#include <cctype>

#include "ifc/step/detail.hpp"

namespace zn::step {

namespace detail {

namespace {

// Each byte goes through unsigned char first, so bytes above 0x7F never reach toupper as negative
// values.
std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// The name tables built at the end keep pointers into the strings of upper_entity and upper_type,
// so those vectors must stay unchanged once build has run.
SchemaInfo build(const SchemaTable& table, Schema schema) {
  SchemaInfo info;
  info.table = &table;
  info.schema = schema;
  const uint32_t n = table.entity_count;
  info.upper_entity.resize(n);
  info.attributes.resize(n);
  // Entities come in pre-order, so a supertype's list is complete before its subtypes'.
  for (uint32_t e = 0; e < n; ++e) {
    const EntityRow& row = table.entities[e];
    info.upper_entity[e] = upper(info.str(row.name));
    // 0xFFFF marks a root entity; any other value copies the supertype's list first, so inherited
    // attributes come first. Example: a supertype listing {3, 4} and a row with first_attr 10 and
    // attr_count 2 give {3, 4, 10, 11}.
    if (row.supertype != 0xFFFF) info.attributes[e] = info.attributes[row.supertype];
    for (uint16_t a = 0; a < row.attr_count; ++a)
      info.attributes[e].push_back(static_cast<uint16_t>(row.first_attr + a));
  }
  info.attribute_names.resize(table.attribute_count);
  for (uint32_t a = 0; a < table.attribute_count; ++a) info.attribute_names[a] = info.str(table.attributes[a].name);
  for (uint32_t t = 0; t < table.type_count; ++t) info.upper_type.push_back(upper(info.str(table.types[t].name)));
  info.entity_names.build(info.upper_entity);
  info.type_names.build(info.upper_type);
  return info;
}

}  // namespace

// Names of 8 bytes or more mix their first and last eight bytes, which overlap below 16. Shorter
// names fill only the low bytes of a, and b stays 0. Mixing in n keeps "AB" apart from "AB"
// followed by zero bytes.
uint64_t hash_name(const char* p, size_t n) {
  uint64_t a = 0, b = 0;
  if (n >= 8) {
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + n - 8, 8);
  } else {
    std::memcpy(&a, p, n);
  }
  uint64_t h = (a ^ (b * 0x9E3779B97F4A7C15ull) ^ n) * 0xFF51AFD7ED558CCDull;
  return h ^ (h >> 29);
}

// Each case builds its table once, in a function-local static. Any value that matches no case
// falls through to the IFC4X3_ADD2 table.
const SchemaInfo& SchemaInfo::get(Schema schema) {
  // Each table is expanded on first use only.
  switch (schema) {
    case Schema::IFC2X3: {
      static const SchemaInfo info = build(kSchema_IFC2X3, schema);
      return info;
    }
    case Schema::IFC4: {
      static const SchemaInfo info = build(kSchema_IFC4, schema);
      return info;
    }
    case Schema::IFC4X3_ADD2:
      break;
  }
  static const SchemaInfo info = build(kSchema_IFC4X3_ADD2, Schema::IFC4X3_ADD2);
  return info;
}

// The capacity is the smallest power of two that is at least 16 and at least four times the name
// count, so at most a quarter of the slots fill. Example: 300 names give 2048 slots. Collisions
// probe linearly, and a null name marks an empty slot.
void SchemaInfo::NameTable::build(const std::vector<std::string>& names) {
  size_t cap = 16;
  while (cap < names.size() * 4) cap <<= 1;
  slots.assign(cap, Slot{0, nullptr, 0, kNoType});
  mask = cap - 1;
  for (size_t k = 0; k < names.size(); ++k) {
    const std::string& name = names[k];
    const uint64_t h = hash_name(name.data(), name.size());
    size_t i = h & mask;
    while (slots[i].name) i = (i + 1) & mask;
    slots[i] = {h, name.data(), static_cast<uint32_t>(name.size()), static_cast<uint16_t>(k)};
  }
}

namespace {

// Whether n bytes at a and b are equal, for the short names of a schema: a call to memcmp
// costs more than comparing them.
inline bool same_bytes(const char* a, const char* b, size_t n) {
  // From 8 bytes up, the last word overlaps the tail. Example: for n = 13 the words compared are
  // bytes 0–7 and bytes 5–12.
  if (n < 8) {
    for (size_t i = 0; i < n; ++i)
      if (a[i] != b[i]) return false;
    return true;
  }
  uint64_t x, y, diff = 0;
  for (size_t i = 0; i + 8 <= n; i += 8) {
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    diff |= x ^ y;
  }
  std::memcpy(&x, a + n - 8, 8);
  std::memcpy(&y, b + n - 8, 8);
  return (diff | (x ^ y)) == 0;
}

}  // namespace

// The probe stops at the first empty slot. A byte match also needs the same hash and length. The
// retried name has no lower-case letters left, so it recurses at most once.
uint16_t SchemaInfo::NameTable::find(const char* p, size_t n) const {
  const uint64_t h = hash_name(p, n);
  for (size_t i = h & mask; slots[i].name; i = (i + 1) & mask) {
    const Slot& s = slots[i];
    if (s.hash == h && s.len == n && same_bytes(s.name, p, n)) return s.index;
  }
  // Names are upper case in files; other spellings take the slow path.
  for (size_t k = 0; k < n; ++k)
    if (p[k] >= 'a' && p[k] <= 'z') {
      const std::string u = upper(std::string_view(p, n));
      return find(u.data(), u.size());
    }
  return kNoType;
}

}  // namespace detail

// A value outside the three enumerators gives an empty view.
std::string_view schema_name(Schema schema) {
  switch (schema) {
    case Schema::IFC2X3: return "IFC2X3";
    case Schema::IFC4: return "IFC4";
    case Schema::IFC4X3_ADD2: return "IFC4X3_ADD2";
  }
  return {};
}

std::string_view EntityType::name() const { return schema_->entity_name(index_); }

bool EntityType::is_abstract() const { return schema_->table->entities[index_].abstract != 0; }

EntityType EntityType::supertype() const {
  uint16_t s = schema_->table->entities[index_].supertype;
  return s == 0xFFFF ? EntityType() : EntityType(schema_, s);
}

// In pre-order, the subtypes of other fill the indices from other.index_ up to its end. An entity
// is therefore a subtype of itself.
bool EntityType::is_subtype_of(EntityType other) const {
  return valid() && other.schema_ == schema_ && index_ >= other.index_ &&
         index_ < schema_->table->entities[other.index_].end;
}

size_t EntityType::attribute_count() const { return schema_->attributes[index_].size(); }

// at throws std::out_of_range when i is not below attribute_count().
std::string_view EntityType::attribute_name(size_t i) const {
  return schema_->str(schema_->table->attributes[schema_->attributes[index_].at(i)].name);
}

bool EntityType::attribute_optional(size_t i) const {
  return schema_->table->attributes[schema_->attributes[index_].at(i)].optional != 0;
}

DeclaredKind EntityType::attribute_kind(size_t i) const {
  return static_cast<DeclaredKind>(schema_->table->attributes[schema_->attributes[index_].at(i)].kind);
}

// The match is exact and case-sensitive, and runs in list order, inherited attributes first.
std::optional<size_t> EntityType::attribute_index(std::string_view name) const {
  const auto& list = schema_->attributes[index_];
  for (size_t i = 0; i < list.size(); ++i)
    if (schema_->attribute_names[list[i]] == name) return i;
  return std::nullopt;
}

}  // namespace zn::step

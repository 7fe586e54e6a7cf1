// Layout of the generated schema tables (schema_*.cpp, written by tools/ifc_schema).
#pragma once

#include <cstdint>

namespace zn::step::detail {

struct EntityRow {
  uint32_t name;         // offset into the names blob
  uint16_t supertype;    // entity index, 0xFFFF for none
  uint16_t end;          // subtypes occupy [index + 1, end)
  uint16_t first_attr;   // first attribute this entity adds
  uint8_t attr_count;    // attributes this entity adds
  uint8_t abstract;
};

struct AttributeRow {
  uint32_t name;
  uint16_t type;         // index of the declared type or entity, 0xFFFF for aggregates
  uint8_t kind;          // ValueKind of the declared type
  uint8_t optional;
};

struct TypeRow {
  uint32_t name;
  uint8_t kind;          // ValueKind the type resolves to
  uint8_t element_kind;  // for aggregates, the kind of the elements; 255 otherwise
};

struct SchemaTable {
  const char* name;
  const char* names;
  const EntityRow* entities;
  uint32_t entity_count;
  const AttributeRow* attributes;
  uint32_t attribute_count;
  const TypeRow* types;
  uint32_t type_count;
};

extern const SchemaTable kSchema_IFC2X3;
extern const SchemaTable kSchema_IFC4;
extern const SchemaTable kSchema_IFC4X3_ADD2;

}  // namespace zn::step::detail

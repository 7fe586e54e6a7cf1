// A reader of ISO 10303-21 (STEP physical file) IFC models.
//
// Opening a file reads it into memory and runs one structural scan that records, for every
// instance, its id, its entity type, where its text starts and the instances it references.
// Attribute values are decoded only when asked for, from the text in memory. Values and instances are small handles into the
// File that made them; they stay valid as long as that File lives. Reading needs only a const
// File; an attribute write goes through the File itself.
//
// Schemas: FILE_SCHEMA identifiers of the IFC family open. IFC2X3, IFC4 and IFC4X3_ADD2 are read
// with their own tables; other identifiers of the family are read with the nearest table
// (IFC2X* with IFC2X3, IFC4X3* with IFC4X3_ADD2, other IFC4* with IFC4), so that the caller can
// see the exact identifier and refuse it. Any other identifier fails to open.
//
// Faults in the file raise StepError with the line and column where they stand (lines end at
// LF, CR LF or CR). Framing faults (not STEP, a broken header, truncation, bytes that cannot
// stand outside a string, an attribute list left open, duplicate ids) fail at open; a
// malformed value, or one nested more than 128 levels deep, fails when it is decoded; a
// reference to an id that no instance has fails when it is dereferenced. File::validate()
// checks every value, every reference and every instance's attribute count at once. Ids are
// compared by value ("#007" is "#7"); ids beyond 4294967294 name no instance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zn::step {

namespace detail {
struct FileData;
struct SchemaInfo;
}  // namespace detail

class File;
class Instance;

// A read failure: what went wrong and where. Line and column count from 1 (the column in
// bytes); both are 0 when the file could not be read at all.
class StepError : public std::runtime_error {
 public:
  StepError(const std::string& message, uint64_t offset, uint32_t line, uint32_t column);
  const std::string& message() const { return message_; }
  uint64_t offset() const { return offset_; }
  uint32_t line() const { return line_; }
  uint32_t column() const { return column_; }

 private:
  std::string message_;
  uint64_t offset_;
  uint32_t line_;
  uint32_t column_;
};

// The schema table a file is read with.
enum class Schema : uint8_t { IFC2X3, IFC4, IFC4X3_ADD2 };
std::string_view schema_name(Schema schema);

// The kind of value a schema declares for an attribute or a defined type.
enum class DeclaredKind : uint8_t {
  ENTITY, SELECT, ENUMERATION, STRING, INTEGER, REAL, NUMBER, BOOLEAN, LOGICAL, BINARY, AGGREGATE
};

// The kind of a value as written in the file.
enum class Kind : uint8_t {
  UNSET,        // $
  DERIVED,      // *
  INTEGER,
  REAL,
  STRING,
  ENUMERATION,  // .NAME.
  BOOLEAN,      // .T. or .F.
  LOGICAL,      // .U.
  BINARY,
  REFERENCE,    // #n
  LIST,
  TYPED,        // IFCLABEL('x')
};

// An entity of the file's schema. A default-constructed one is invalid; so is the type of an
// instance whose entity name the schema does not know.
class EntityType {
 public:
  EntityType() = default;
  bool valid() const { return schema_ != nullptr; }
  explicit operator bool() const { return valid(); }
  std::string_view name() const;  // schema case: IfcBeam
  bool is_abstract() const;
  EntityType supertype() const;   // invalid for a root
  bool is_subtype_of(EntityType other) const;  // true for the type itself
  // Explicit attributes in file order, inherited ones first.
  size_t attribute_count() const;
  std::string_view attribute_name(size_t i) const;
  bool attribute_optional(size_t i) const;
  DeclaredKind attribute_kind(size_t i) const;
  std::optional<size_t> attribute_index(std::string_view name) const;
  bool operator==(const EntityType& o) const { return schema_ == o.schema_ && index_ == o.index_; }

 private:
  friend struct detail::SchemaInfo;
  friend class File;
  EntityType(const detail::SchemaInfo* s, uint16_t i) : schema_(s), index_(i) {}
  const detail::SchemaInfo* schema_ = nullptr;
  uint16_t index_ = 0;
};

// One attribute value, list item or wrapped value. Accessors of the wrong kind throw StepError
// pointing at the value.
class Value {
 public:
  class Iterator;

  Kind kind() const { return kind_; }
  bool is_unset() const { return kind_ == Kind::UNSET; }

  int64_t as_integer() const;
  double as_real() const;                 // REAL or INTEGER; too small for a double: zero
  bool as_bool() const;                   // BOOLEAN
  std::optional<bool> as_logical() const; // BOOLEAN, or LOGICAL (unknown: nullopt)
  std::string as_string() const;          // STRING, decoded to UTF-8
  // STRING, decoded to UTF-8 without allocating when it can be: a string with no directive,
  // no doubled apostrophe and no byte above ASCII is returned as a view of the file text;
  // any other is decoded into *buffer and the view is of *buffer. The view lives as long as
  // the File and *buffer are left alone.
  std::string_view as_string(std::string* buffer) const;
  std::string_view enumeration() const;   // ENUMERATION, BOOLEAN or LOGICAL: the name without dots
  std::string_view binary() const;        // BINARY: the hex digits as written
  uint32_t reference_id() const;          // REFERENCE
  Instance as_instance() const;           // REFERENCE; throws when no instance has the id

  // LIST: the items, decoded one by one while iterating. size() and operator[] pass over the
  // items before the one asked for: a loop over a list iterates it.
  size_t size() const;
  Value operator[](size_t i) const;
  Iterator begin() const;
  Iterator end() const;

  // TYPED: the type name (schema case when the schema knows it) and the value it wraps, in
  // the kind the type declares (IFCLENGTHMEASURE(1) gives the REAL 1.0).
  std::string_view type_name() const;
  Value wrapped() const;

  // The value as STEP text, white space and comments dropped, type names in schema case.
  std::string step_text() const;
  // The text as it stands in the file.
  std::string_view raw() const { return {begin_, static_cast<size_t>(end_ - begin_)}; }

 private:
  friend class Instance;
  friend class File;
  friend struct detail::FileData;
  const detail::FileData* file_ = nullptr;
  const char* begin_ = nullptr;
  const char* end_ = nullptr;
  uint32_t owner_ = 0;       // index of the instance the value stands in (for fault locations)
  Kind kind_ = Kind::UNSET;
  [[noreturn]] void fail(const std::string& what) const;
  std::string_view written_type_name() const;  // TYPED: the name as it stands
};

class Value::Iterator {
 public:
  using value_type = Value;
  using difference_type = std::ptrdiff_t;
  Value operator*() const {
    if (current_.begin_ == list_end_) past_end();
    return current_;
  }
  Iterator& operator++();  // past the last item: throws StepError
  bool operator==(const Iterator& o) const { return current_.begin_ == o.current_.begin_; }

 private:
  friend class Value;
  [[noreturn]] void past_end() const;
  Value current_;
  const char* next_ = nullptr;      // the item after the current one, or list_end_
  const char* list_end_ = nullptr;  // the list's ')'
};

// One instance of the file: a handle of a File and a position in file order.
class Instance {
 public:
  Instance() = default;
  bool valid() const { return file_ != nullptr; }
  explicit operator bool() const { return valid(); }

  uint32_t id() const;
  size_t index() const { return index_; }  // position in file order
  EntityType type() const;                 // invalid for unknown entities and complex instances
  std::string_view class_name() const;     // schema case; as written when the schema lacks it
  bool is_complex() const;                 // #n=(IFCA(...)IFCB(...));
  bool is_a(std::string_view type_name) const;  // the type or a subtype of it
  bool is_a(EntityType type) const;

  // Reading an attribute costs about what reading its own value costs: an instance longer
  // than a few hundred bytes keeps where its attributes start once one of them is read.
  // Reading one that is not written throws StepError.
  size_t attribute_count() const;  // as written in the file
  Value attribute(size_t i) const;
  // All attributes as one LIST value, to read several in one pass.
  Value attributes() const;
  Value attribute(std::string_view name) const;  // throws when the entity has no such attribute

  // #12=IfcSIUnit(*,.LENGTHUNIT.,$,.METRE.)
  std::string step_text() const;

  bool operator==(const Instance& o) const { return file_ == o.file_ && index_ == o.index_; }

 private:
  friend class File;
  friend class Value;
  friend class InstanceRange;
  friend struct detail::FileData;
  Instance(const detail::FileData* f, uint32_t i) : file_(f), index_(i) {}
  const detail::FileData* file_ = nullptr;
  uint32_t index_ = 0;
};

// A sequence of instances in file order (an inverse lookup's result).
class InstanceRange {
 public:
  class Iterator {
   public:
    using value_type = Instance;
    using difference_type = std::ptrdiff_t;
    Instance operator*() const { return Instance(file_, *p_); }
    Iterator& operator++() { ++p_; return *this; }
    bool operator==(const Iterator& o) const { return p_ == o.p_; }

   private:
    friend class InstanceRange;
    Iterator(const detail::FileData* f, const uint32_t* p) : file_(f), p_(p) {}
    const detail::FileData* file_;
    const uint32_t* p_;
  };
  Iterator begin() const { return Iterator(file_, begin_); }
  Iterator end() const { return Iterator(file_, end_); }
  size_t size() const { return static_cast<size_t>(end_ - begin_); }
  bool empty() const { return begin_ == end_; }
  Instance operator[](size_t i) const { return Instance(file_, begin_[i]); }

 private:
  friend class File;
  friend class Instance;
  InstanceRange(const detail::FileData* f, const uint32_t* b, const uint32_t* e)
      : file_(f), begin_(b), end_(e) {}
  const detail::FileData* file_;
  const uint32_t* begin_;
  const uint32_t* end_;
};

struct Header {
  std::vector<std::string> description;  // FILE_DESCRIPTION
  std::string implementation_level;
  std::string name;                      // FILE_NAME
  std::string time_stamp;
  std::vector<std::string> author;
  std::vector<std::string> organization;
  std::string preprocessor_version;
  std::string originating_system;
  std::string authorization;
  std::vector<std::string> schema_identifiers;  // FILE_SCHEMA, exact texts
};

class File {
 public:
  // Opens and indexes the file; throws StepError, also for anything that is not a regular
  // file (a folder, a FIFO: opening never waits).
  explicit File(const std::string& path);
  // Reads a file held in memory (the bytes are copied).
  static File from_bytes(std::string_view bytes);
  File(File&&) noexcept;
  File& operator=(File&&) noexcept;
  ~File();

  const Header& header() const;
  // The first FILE_SCHEMA identifier as written: IFC4X3_ADD2, not its family.
  const std::string& schema_identifier() const;
  Schema schema() const;  // the table the file is read with

  size_t size() const;                 // instances in the data section
  Instance operator[](size_t index) const;
  Instance by_id(uint32_t id) const;   // invalid when no instance has the id

  EntityType entity_type(std::string_view name) const;  // any case; invalid when unknown
  // Instances of the type and its subtypes, in file order. Throws std::invalid_argument for a
  // name the schema does not know.
  std::vector<Instance> instances_of(std::string_view type_name) const;
  std::vector<Instance> instances_of(EntityType type) const;

  // Every instance that references the given one through any attribute at any list depth,
  // each once, in file order. The index behind it is built on the first call. A File may be
  // read from several threads at once; set_attribute must not run beside anything else.
  InstanceRange inverse(Instance instance) const;

  // A hint for walks: starts loading what reading the instance and its inverse lookup will
  // touch (its text and, once the index is built, the instances referencing it), so that a
  // walk that calls it a few instances ahead overlaps those memory latencies with its work.
  void prefetch(Instance instance) const;

  // Decodes every value of every instance, resolves every reference and checks that every
  // instance of a known entity writes at least the attributes the entity declares; throws the
  // first fault found.
  void validate() const;

  // Replaces an attribute of one of this file's instances in memory with a STEP value text
  // (see string_literal and typed_literal); the file on disk is never written. Throws
  // std::invalid_argument for a text that is not exactly one value or an instance of another
  // file, StepError for an attribute the instance does not write. Values read before stay
  // valid; ranges returned by inverse before the write do not (the index is rebuilt on next
  // use). Writing needs the File itself: a const File never changes under its readers.
  void set_attribute(Instance instance, size_t i, std::string_view step_value);
  void set_attribute(Instance instance, std::string_view name, std::string_view step_value);

 private:
  File() = default;
  std::unique_ptr<detail::FileData> d_;
};

// 'text' as a STEP string literal: quotes doubled, backslashes doubled, non-ASCII characters
// as \X2\ directives (surrogate pairs beyond the BMP). Bytes that are not UTF-8 become U+FFFD.
std::string string_literal(std::string_view utf8);
// IFCLABEL('x') from a type name and a value text.
std::string typed_literal(std::string_view type_name, std::string_view step_value);

}  // namespace zn::step

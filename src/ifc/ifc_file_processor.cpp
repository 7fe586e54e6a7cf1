/*
 * Turns an IFC model into object and quantity records. read_model checks the path, opens and
 * validates the model, and rewrites the code and quantity single values in place; open_file turns
 * any fault it found into a registered error and an exception. convert checks the property-set
 * kinds and then walks every IfcObject. For each object, Walk fills one object record and one
 * quantity record, resolves the object's relations through BasicObjectWalk using RelationFacts,
 * and reads each quantity set by the v1.3 or v0.2 layout, passing every check's code to
 * handle_error. A large model is walked in two halves, and the helper half's register and records
 * are merged back in file order.
 */
#include "ifc/ifc_file_processor.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <span>
#include <vector>

#include "ifc/checks.hpp"
#include "ifc/ifc_names.hpp"
#include "ifc/object_walk.hpp"
#include "shared/enum.hpp"
#include "shared/error_codes.hpp"
#include "shared/error_register.hpp"
#include "shared/util.hpp"

namespace zn {

namespace ifc {

namespace {

// Lists the vocabulary's key names in member order, so the ids registered for them match the
// ObjectKey and QuantityKey enums below.
std::array<std::string_view, IfcObjectColumn::members.size()> object_keys() {
  std::array<std::string_view, IfcObjectColumn::members.size()> k;
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = IfcObjectColumn::members[i].value;
  return k;
}
std::array<std::string_view, IfcQuantityColumn::members.size()> quantity_keys() {
  std::array<std::string_view, IfcQuantityColumn::members.size()> k;
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = IfcQuantityColumn::members[i].value;
  return k;
}

}  // namespace

// Both lists are built on the one text pool `texts`; walk_objects relies on that shared pool
// before it splits the work.
RecordLists::RecordLists() : object_data(texts, object_keys()), qto_data(texts, quantity_keys()) {}

namespace detail {

// Key ids: the vocabulary's members are registered first, in order.
enum ObjectKey : std::uint32_t {
  K_ERROR_CODE, K_FILE_NAME, K_STRUCTURE_NAME, K_CLASS_NAME, K_GUID, K_OBJECT_NAME, K_OBJECT_TYPE,
  K_PROPERTY_SET_NAME, K_CODE_NOMINAL_VALUE, K_CODE_DESCRIPTION, K_QUANTITY_NOMINAL_VALUE, K_QUANTITY_UNIT,
  K_QUANTITY_DESCRIPTION
};
enum QuantityKey : std::uint32_t { Q_QUANTITY, Q_STRUCTURE_NAME, Q_CONTINUOUS_CODE, Q_SPEC, Q_PROCESSED_SPEC };

using step::Kind;

// Entity types and attribute positions, resolved once per model. Positions are taken on the
// declaring supertype; inherited attributes come first, so they hold for every subtype.
struct Types {
  step::EntityType root, object, project, property_set, property, single_value, si_unit, conversion_unit;
  std::size_t root_name, object_type, project_long_name, set_name, set_properties, si_unit_name,
      conversion_unit_name;

  // The * dereferences assume that each named attribute exists on its declaring type.
  explicit Types(const step::File& f)
      : root(f.entity_type("IfcRoot")),
        object(f.entity_type("IfcObject")),
        project(f.entity_type("IfcProject")),
        property_set(f.entity_type("IfcPropertySet")),
        property(f.entity_type("IfcProperty")),
        single_value(f.entity_type("IfcPropertySingleValue")),
        si_unit(f.entity_type("IfcSIUnit")),
        conversion_unit(f.entity_type("IfcConversionBasedUnit")),
        root_name(*root.attribute_index("Name")),
        object_type(*object.attribute_index("ObjectType")),
        project_long_name(*project.attribute_index("LongName")),
        set_name(*property_set.attribute_index("Name")),
        set_properties(*property_set.attribute_index("HasProperties")),
        si_unit_name(*si_unit.attribute_index("Name")),
        conversion_unit_name(*conversion_unit.attribute_index("Name")) {}
};

// Exactly of that class (not a subclass); an unknown entity is of no class.
bool exactly(const step::Instance& i, const step::EntityType& t) {
  const step::EntityType it = i.type();
  return it.valid() && it == t;
}
bool of_class(const step::Instance& i, const step::EntityType& t) {
  const step::EntityType it = i.type();
  return it.valid() && it.is_subtype_of(t);
}

// A text attribute, or nothing when it is unset or not a text.
std::optional<std::string_view> text_value(const step::Value& v, std::string& buffer) {
  // The returned view may point into `buffer`, so it is valid only until that buffer is next
  // written.
  if (v.kind() == Kind::STRING) return v.as_string(&buffer);
  return std::nullopt;
}

// A reference attribute's instance, or an invalid one.
step::Instance instance_value(const step::Value& v) {
  return v.kind() == Kind::REFERENCE ? v.as_instance() : step::Instance();
}

// The text form of a value that is not text, for the checks that expect text.
std::string_view value_text(const PropertyValue& v, std::string& buffer) {
  // Integer and real texts are written into `buffer`, and the next call overwrites them; callers
  // that keep the text pass it through keep(). An absent value gives an empty view.
  switch (v.kind) {
    case PropertyValue::Kind::TEXT: return v.text;
    case PropertyValue::Kind::INTEGER: buffer = std::to_string(v.integer); return buffer;
    case PropertyValue::Kind::REAL: buffer = format_float(v.real); return buffer;
    case PropertyValue::Kind::ABSENT: break;
  }
  return {};
}

// One property of a set, decoded.
struct Prop {
  // Only single values have their NominalValue and Unit read; other properties keep just a name
  // and a description.
  bool single = false;  // an IfcPropertySingleValue
  std::optional<std::string_view> name, description;
  PropertyValue value;
  step::Instance unit;
};

struct SetInfo {
  step::Instance set;
  bool v13 = false;          // else v0.2
  // Whether the name after its first "_" passed check_ifc_property_set_version; a set that fails
  // is reported and not read.
  bool version_ok = false;
  TextRef name;
  std::optional<TextRef> date;
};

// What the object walk yields to the processor: a structure's Name, interned; each quantity
// set a definer of the exact class names, with its layout, version check, name and date; and
// per definer of any class, how many of its sets are of the year-month. Read leniently: a
// structure, whole or definition that is no reference is none.
struct RelationFacts {
  using Structure = std::optional<TextRef>;
  using Set = SetInfo;
  struct Facts {
    std::uint32_t ym_sets = 0;
  };
  static constexpr bool lenient = true;
  static constexpr bool definer_subtypes = true;
  static constexpr bool eager = true;

  const Types& t;
  TextPool& texts;
  const std::string& code_version;
  const std::string& ym;
  std::string text_buffer;

  Structure structure(const step::Instance& s) {
    // A structure that is not an IfcRoot, or whose Name is not a text, counts as no structure.
    if (!s || !of_class(s, t.root)) return std::nullopt;
    std::optional<std::string_view> n = text_value(s.attribute(t.root_name), text_buffer);
    if (!n) return std::nullopt;
    return texts.intern(*n);
  }

  // Sets of other layouts are neither read nor kept; a set without a name belongs to no
  // layout and does not count.
  void property_set(const step::Instance& set, bool read, Facts& facts, std::vector<SetInfo>& sets) {
    std::optional<std::string_view> n = text_value(set.attribute(t.set_name), text_buffer);
    if (!n) return;
    // The year-month count is taken before the `read` test, so sets the walk does not read still
    // count toward ED3101-1.
    if (counts_for_multiple_psets(*n, ym)) ++facts.ym_sets;
    if (!read) return;
    const bool v13 = n->starts_with(V13_SET_PREFIX);
    if (!v13 && !n->starts_with(V02_SET_PREFIX)) return;
    SetInfo s;
    s.set = set;
    s.v13 = v13;
    // With no "_" in the name, the version check gets an empty tail. For example, a name with the
    // tail "202404_x" passes for code version "202404".
    const std::size_t cut = n->find('_');
    s.version_ok = !check_ifc_property_set_version(cut == std::string_view::npos ? std::string_view() : n->substr(cut + 1),
                                                   code_version);
    s.name = texts.intern(*n);
    if (std::optional<std::string> d = extract_date(*n)) s.date = texts.intern(*d);
    sets.push_back(s);
  }
};
using Relations = BasicObjectWalk<RelationFacts>;

// One per walked range; it owns the reusable buffers for decoding sets, so each thread needs its
// own Walk.
struct Walk {
  IfcFileProcessor& p;
  const step::File& model;
  RecordList& objs;
  RecordList& qtos;
  const CodedataIndex& index;
  const Types t;
  const std::string code_version;
  const std::string ym;
  const std::string file_name;
  TextRef file_name_ref;

  RelationFacts facts;
  Relations relations;
  std::vector<SetInfo> object_sets;  // the sets of the object being walked
  // Decoded texts of the set being read. A deque, so that views into earlier strings survive
  // later ones; the strings keep their capacity from set to set.
  std::deque<std::string> scratch;
  std::size_t scratch_used = 0;
  std::vector<Prop> props;
  struct Spec {
    std::optional<std::string_view> name, description;
    PropertyValue value;
  };
  std::vector<Spec> specs;
  std::vector<std::string> names, codes;  // the two spec lists, reused
  std::size_t names_used = 0, codes_used = 0;
  std::string key_buffer, text_buffer, guid_decode, guid_buffer;

  // ym is the version up to its first "_", so "202404_01" gives "202404", and a version with no
  // "_" is taken whole. facts is declared before relations, so it is built first and relations can
  // hold it by reference.
  Walk(IfcFileProcessor& proc, const step::File& m, RecordList& o, RecordList& q, const std::string& version)
      : p(proc),
        model(m),
        objs(o),
        qtos(q),
        index(proc.index()),
        t(m),
        code_version(version),
        ym(version.substr(0, version.find('_'))),
        file_name(proc.file_name()),
        facts{t, objs.texts(), code_version, ym, {}},
        relations(m, facts) {
    file_name_ref = objs.texts().intern(file_name);
  }
  // The walk's policy refers to this walk's members.
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;

  // Reuses the strings from scratch_used onward. A deque never moves its elements on emplace_back,
  // so earlier views survive, but decode resets scratch_used, which ends every view taken from the
  // previous set.
  std::string& next_scratch() {
    if (scratch_used == scratch.size()) scratch.emplace_back();
    std::string& s = scratch[scratch_used++];
    s.clear();
    return s;
  }
  // Copies a text into scratch so that it outlives text_buffer and the other buffers that later
  // calls overwrite.
  std::string_view keep(std::string_view text) {
    std::string& s = next_scratch();
    s.assign(text);
    return s;
  }

  // Registers the code and appends it to the error-code field of the record being built.
  void error(const std::string& code) { p.handle_error(code, objs); }

  // ---- reading a set ----

  PropertyValue nominal_value(const step::Value& v) {
    // A TYPED value is unwrapped once. UNSET and DERIVED are absent, a boolean becomes "True" or
    // "False", logicals and enumerations take their enumeration text, and any other kind, such as
    // a list, takes its STEP text.
    PropertyValue out;
    step::Value w = v;
    if (v.kind() == Kind::TYPED) w = v.wrapped();
    switch (w.kind()) {
      case Kind::UNSET:
      case Kind::DERIVED: break;
      case Kind::STRING:
        out.kind = PropertyValue::Kind::TEXT;
        out.text = w.as_string(&next_scratch());
        break;
      case Kind::INTEGER:
        out.kind = PropertyValue::Kind::INTEGER;
        out.integer = w.as_integer();
        break;
      case Kind::REAL:
        out.kind = PropertyValue::Kind::REAL;
        out.real = w.as_real();
        break;
      case Kind::BOOLEAN:
        out.kind = PropertyValue::Kind::TEXT;
        out.text = w.as_bool() ? "True" : "False";
        break;
      case Kind::LOGICAL:
      case Kind::ENUMERATION:
        out.kind = PropertyValue::Kind::TEXT;
        out.text = keep(w.enumeration());
        break;
      default:
        out.kind = PropertyValue::Kind::TEXT;
        out.text = keep(w.step_text());
        break;
    }
    return out;
  }

  // Decodes the properties of a set into props; items that are not properties are left out.
  void decode(const step::Instance& set) {
    // Resetting scratch here makes each set's decoded texts reuse the same strings.
    scratch_used = 0;
    props.clear();
    const step::Value list = set.attribute(t.set_properties);
    if (list.kind() != Kind::LIST) return;
    // Attributes are read by position: Name, Description, NominalValue, Unit. A property with no
    // attributes is skipped, and one with only a name is kept with nothing else.
    for (step::Value item : list) {
      if (item.kind() != Kind::REFERENCE) continue;
      const step::Instance pi = item.as_instance();
      if (!of_class(pi, t.property)) continue;
      Prop prop;
      prop.single = of_class(pi, t.single_value);
      const step::Value attrs = pi.attributes();
      auto it = attrs.begin();
      const auto end = attrs.end();
      if (it == end) continue;
      prop.name = text_value(*it, next_scratch());
      if (!(++it == end)) {
        prop.description = text_value(*it, next_scratch());
        if (prop.single && !(++it == end)) {
          prop.value = nominal_value(*it);
          if (!(++it == end)) prop.unit = instance_value(*it);
        }
      }
      props.push_back(prop);
    }
  }

  void set_value(RecordList& list, std::uint32_t key, const PropertyValue& v) {
    switch (v.kind) {
      case PropertyValue::Kind::ABSENT: list.set_absent(key); break;
      case PropertyValue::Kind::INTEGER: list.set_integer(key, v.integer); break;
      case PropertyValue::Kind::REAL: list.set_real(key, v.real); break;
      case PropertyValue::Kind::TEXT: list.set_shared_text(key, v.text); break;
    }
  }
  void set_optional_text(RecordList& list, std::uint32_t key, std::optional<std::string_view> v) {
    if (v) list.set_shared_text(key, *v);
    else list.set_absent(key);
  }
  void set_quantity(RecordList& list, std::uint32_t key, const Quantity& q) {
    switch (q.kind) {
      case Quantity::Kind::MISSING: list.set_absent(key); break;
      case Quantity::Kind::INTEGER: list.set_integer(key, q.integer); break;
      case Quantity::Kind::REAL: list.set_real(key, q.real); break;
    }
  }

  // Clears the code and quantity fields, so a set lacking one of them does not keep the previous
  // set's value in the same record.
  void start_set_fields(TextRef set_name) {
    objs.set_text_ref(K_PROPERTY_SET_NAME, set_name);
    for (std::uint32_t k : {K_CODE_NOMINAL_VALUE, K_CODE_DESCRIPTION, K_QUANTITY_NOMINAL_VALUE, K_QUANTITY_UNIT,
                            K_QUANTITY_DESCRIPTION})
      objs.set_absent(k);
  }

  // The object-record key of a spec property's value or description.
  std::uint32_t spec_key(std::string_view name, std::string_view suffix) {
    // For a spec named N, this returns the record key for N followed by the suffix, for example
    // its value key or its description key.
    key_buffer.assign(name);
    key_buffer += suffix;
    return objs.key(key_buffer);
  }

  // Uses the same reuse pattern as next_scratch, but for names and codes; both counters are reset
  // before each set's spec pass.
  std::string& next_list_text(std::vector<std::string>& list, std::size_t& used) {
    if (used == list.size()) list.emplace_back();
    std::string& s = list[used++];
    s.clear();
    return s;
  }

  void finish_spec_lists() {
    // Sorting makes the record's lists independent of the order of properties in the set.
    std::vector<std::string_view> n(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(names_used));
    std::vector<std::string_view> c(codes.begin(), codes.begin() + static_cast<std::ptrdiff_t>(codes_used));
    std::sort(n.begin(), n.end());
    std::sort(c.begin(), c.end());
    qtos.set_text_list(Q_SPEC, n);
    qtos.set_text_list(Q_PROCESSED_SPEC, c);
  }

  static std::optional<std::string_view> without_spaces_in(std::optional<std::string_view> v, Walk& w) {
    // A missing text, or one without an ASCII space, is returned as it stands. Otherwise a
    // spaceless copy is kept in scratch, so "A B" becomes "AB".
    if (!v || v->find(' ') == std::string_view::npos) return v;
    return w.keep(without_spaces(*v));
  }

  // The unit text of the v1.3 layout.
  std::optional<std::string_view> unit_text(const step::Instance& unit) {
    if (!unit) return std::nullopt;
    // Only the SI unit's Name is read, so any prefix is not reflected in the returned text.
    if (exactly(unit, t.si_unit)) {
      const step::Value n = unit.attribute(t.si_unit_name);
      if (n.kind() != Kind::ENUMERATION) return std::nullopt;
      const std::string_view e = n.enumeration();
      if (e == "SQUARE_METRE") return "m2";
      if (e == "CUBIC_METRE") return "m3";
      if (e == "METRE") return "m";
      return std::nullopt;
    }
    // A conversion-based unit gives its own Name text; units of any other class give no text.
    if (exactly(unit, t.conversion_unit)) return text_value(unit.attribute(t.conversion_unit_name), next_scratch());
    return std::nullopt;
  }

  // "{属性}_{区分}_{設問}_{設問名称}_{回答}_{回答名称}" of a spec, the same in both layouts.
  // A question or answer name may hold "_" itself ("施工_方法", a free answer "B2_自由記述"),
  // and the text alone then no longer says where its fields end: where they were joined is
  // noted beside the records, so that the estimation XML takes the names whole.
  void append_processing_text(std::string& out, const CodedataIndex::Row& r, std::string_view answer,
                              std::string_view answer_name) {
    // Records the offset of each of the five joining "_". For fields 1, 2, 3, Q, 4 and answer name
    // A, the text is "1_2_3_Q_4_A" with joins at 1, 3, 5, 7 and 9. A name such as "施工_方法" brings
    // the count of "_" to 6, so the offsets are noted.
    std::array<std::uint32_t, 5> joins{};
    std::size_t n = 0;
    for (std::string_view field : {std::string_view(r.property), std::string_view(r.classification),
                                   std::string_view(r.question), std::string_view(r.question_name), answer}) {
      out.append(field);
      joins[n++] = static_cast<std::uint32_t>(out.size());
      out += '_';
    }
    out.append(answer_name);
    if (count_underscores(out) != joins.size()) qtos.note_joins(out, joins);
  }

  void make_spec_for_MVDv13(std::string_view code, std::string_view description, const PropertyValue& value) {
    // The description is taken as the answer code under `code`; if no row matches, no spec entry
    // is made.
    if (description.empty()) return;
    const CodedataIndex::Row* r = index.by_code_answer_code(code, description);
    if (!r) return;
    std::string& name = next_list_text(names, names_used);
    std::string& processed = next_list_text(codes, codes_used);
    std::string_view answer = r->answer, answer_name = r->answer_name;
    // When both the answer and the answer-name cells are empty, the answer is taken from the
    // description after its last "_" and the answer name from the property's value. A description
    // "X_5" gives answer "5".
    if (r->answer_empty && r->answer_name_empty) {
      const std::size_t last = description.rfind('_');
      answer = last == std::string_view::npos ? description : description.substr(last + 1);
      answer_name = value_text(value, text_buffer);
    }
    name.append(r->question_name).append("_").append(answer_name);
    append_processing_text(processed, *r, answer, answer_name);
  }

  void make_property_data_for_MVDv13(const SetInfo& s) {
    decode(s.set);
    start_set_fields(s.name);
    // Counting comes first, so the count errors are registered once per set and the reading pass
    // can decide whether to use the code and quantity properties.
    std::size_t n_code = 0, n_quantity = 0;
    bool unknown = false;
    for (const Prop& pr : props) {
      if (pr.name == CODE_PROPERTY) ++n_code;
      else if (pr.name == QUANTITY_PROPERTY) ++n_quantity;
      // A property without a name is not one of the layout's properties either.
      else if (!pr.name || !pr.name->starts_with(SPEC_PROPERTY_PREFIX)) unknown = true;
    }
    if (n_code != 1) error(std::string(error_codes::ED3500_1));
    if (n_quantity != 1) error(std::string(error_codes::ED3600_1));
    if (unknown) error(std::string(error_codes::ED3700_1));

    std::string_view code_description;
    specs.clear();
    for (Prop& pr : props) {
      if (!pr.name) continue;
      // The code property is read only when exactly one exists; otherwise ED3500-1 has already
      // been registered and its fields stay absent.
      if (*pr.name == CODE_PROPERTY && n_code == 1) {
        if (pr.value.kind == PropertyValue::Kind::TEXT) pr.value.text = *without_spaces_in(pr.value.text, *this);
        const std::optional<std::string_view> desc = without_spaces_in(pr.description, *this);
        // The spaceless description is the tree code, and it is looked up once; check_codes judges
        // both the code and that lookup.
        const CodedataIndex::Row* row = desc ? index.by_code(*desc) : nullptr;
        if (ErrorCode e = check_codes(desc, row, "ED3501")) error(*e);
        else code_description = *desc;
        std::optional<std::string_view> name_text;
        // The name text is kept in scratch because value_text may have written it into
        // text_buffer.
        if (!pr.value.absent()) name_text = keep(value_text(pr.value, text_buffer));
        if (ErrorCode e = check_names(name_text, row, "ED3502")) error(*e);
        set_value(objs, K_CODE_NOMINAL_VALUE, pr.value);
        set_optional_text(objs, K_CODE_DESCRIPTION, desc);
        set_optional_text(qtos, Q_CONTINUOUS_CODE, desc);
      } else if (*pr.name == QUANTITY_PROPERTY && n_quantity == 1) {
        const std::optional<std::string_view> desc = without_spaces_in(pr.description, *this);
        // The check and the conversion are independent: a value that fails the check is still
        // converted, and becomes MISSING when it is not a usable number.
        if (ErrorCode e = check_positive_value(pr.value, "ED3601")) error(*e);
        if (ErrorCode e = check_quantity_description_mvd13(desc, code_description, "ED3602")) error(*e);
        const Quantity q = convert_quantity(pr.value);
        set_quantity(objs, K_QUANTITY_NOMINAL_VALUE, q);
        set_optional_text(objs, K_QUANTITY_DESCRIPTION, desc);
        // An unrecognised unit leaves the unit field absent, as start_set_fields set it.
        if (std::optional<std::string_view> u = unit_text(pr.unit)) objs.set_shared_text(K_QUANTITY_UNIT, *u);
        set_quantity(qtos, Q_QUANTITY, q);
      } else if (pr.name->starts_with(SPEC_PROPERTY_HEAD)) {
        // Spec properties are written under per-name keys, and the specs are kept for the checks
        // that follow the loop.
        set_value(objs, spec_key(*pr.name, VALUE_KEY_SUFFIX), pr.value);
        set_optional_text(objs, spec_key(*pr.name, DESCRIPTION_KEY_SUFFIX), pr.description);
        specs.push_back({pr.name, pr.description, pr.value});
      }
    }

    // Resets the spec lists so the two lists hold only this set's entries.
    names_used = codes_used = 0;
    for (const Spec& sp : specs) {
      // A missing description is reported even when there is no usable code, which makes the
      // remaining checks below skip.
      if (!sp.description) error(std::string(error_codes::ED3701_1));
      if (code_description.empty()) continue;
      // A spec's description must be an answer code of the set's tree code; a description that is
      // present but matches no row gives ED3701-2.
      const CodedataIndex::Row* r = sp.description ? index.by_code_answer_code(code_description, *sp.description) : nullptr;
      if (!r) {
        if (sp.description) error(std::string(error_codes::ED3701_2));
        continue;
      }
      if (ErrorCode e = check_spec_name_mvd13(*sp.name, *r, "ED3702")) error(*e);
      std::optional<std::string_view> v;
      // The value text is kept because the call to value_text in make_spec_for_MVDv13 reuses
      // text_buffer.
      if (!sp.value.absent()) v = keep(value_text(sp.value, text_buffer));
      if (ErrorCode e = check_answer_and_answer_name(v, *r, "ED3703")) error(*e);
      make_spec_for_MVDv13(code_description, *sp.description, sp.value);
    }
    finish_spec_lists();
  }

  // Takes the question name and the answer name as checked, not their name text cut at "_":
  // either may hold "_" of its own.
  void make_spec_for_MVDv02(std::string_view code, std::string_view q, std::string_view a) {
    // The entry is taken before the lookup, so each spec adds one processed text, which is empty
    // when no row matches.
    std::string& processed = next_list_text(codes, codes_used);
    const CodedataIndex::Row* r = index.by_code_question_answer_name(code, q, a);
    // When no row has that answer name, the row of the question with an empty answer name is
    // tried, which covers free answers.
    if (!r) r = index.by_code_question_empty_answer_name(code, q);
    if (!r) return;  // the empty text
    std::string_view answer = r->answer, answer_name = r->answer_name;
    // For a free answer, the answer is "1" and the answer name is the one the property gave.
    if (r->answer_empty) {
      answer = "1";
      answer_name = a;
    }
    append_processing_text(processed, *r, answer, answer_name);
  }

  void make_property_data_for_MVDv02(const SetInfo& s) {
    decode(s.set);
    start_set_fields(s.name);
    std::size_t n_code = 0, n_quantity = 0;
    for (const Prop& pr : props) {
      // Only single values take part in this layout, in both the counts and the reading.
      if (!pr.single) continue;
      n_code += pr.name == CODE_PROPERTY;
      n_quantity += pr.name == QUANTITY_PROPERTY;
    }
    if (n_code != 1) error(std::string(error_codes::ED3200_1));
    if (n_quantity != 1) error(std::string(error_codes::ED3300_1));

    std::string_view code_value;
    specs.clear();
    for (Prop& pr : props) {
      if (!pr.single) continue;
      if (pr.name == CODE_PROPERTY) {
        if (n_code != 1) continue;
        if (pr.value.kind == PropertyValue::Kind::TEXT) pr.value.text = *without_spaces_in(pr.value.text, *this);
        const std::optional<std::string_view> desc = without_spaces_in(pr.description, *this);
        std::optional<std::string_view> code;
        // In this layout the tree code is the code property's nominal value, not its description.
        if (!pr.value.absent()) code = keep(value_text(pr.value, text_buffer));
        const CodedataIndex::Row* row = code ? index.by_code(*code) : nullptr;
        if (ErrorCode e = check_codes(code, row, "ED3201")) error(*e);
        else code_value = *code;
        set_value(objs, K_CODE_NOMINAL_VALUE, pr.value);
        set_optional_text(objs, K_CODE_DESCRIPTION, desc);
        set_optional_text(qtos, Q_CONTINUOUS_CODE, code);
      } else if (pr.name == QUANTITY_PROPERTY) {
        if (n_quantity != 1) continue;
        if (ErrorCode e = check_positive_value(pr.value, "ED3301")) error(*e);
        const Quantity q = convert_quantity(pr.value);
        set_quantity(objs, K_QUANTITY_NOMINAL_VALUE, q);
        set_optional_text(objs, K_QUANTITY_DESCRIPTION, pr.description);
        // The unit instance itself, shown in its STEP text form.
        if (pr.unit) objs.set_shared_text(K_QUANTITY_UNIT, keep(pr.unit.step_text()));
        set_quantity(qtos, Q_QUANTITY, q);
      } else {
        if (pr.name) {
          set_value(objs, spec_key(*pr.name, VALUE_KEY_SUFFIX), pr.value);
          set_optional_text(objs, spec_key(*pr.name, DESCRIPTION_KEY_SUFFIX), pr.description);
        }
        // Every other single value is a spec, including one without a name, which gives ED3400-1
        // below.
        specs.push_back({pr.name, pr.description, pr.value});
      }
    }

    names_used = codes_used = 0;
    std::string name_text;
    for (const Spec& sp : specs) {
      if (!sp.name) error(std::string(error_codes::ED3400_1));
      if (code_value.empty()) continue;
      // first is the question's first row under the code; it decides whether the question exists
      // and whether it is a free answer.
      const CodedataIndex::Row* first = sp.name ? index.by_code_question_name(code_value, *sp.name) : nullptr;
      std::optional<std::string_view> whole;
      if (!sp.value.absent()) whole = keep(value_text(sp.value, text_buffer));
      std::optional<std::string_view> answer_name;
      if (whole) {
        // The answer name is the value after its last "_", so "3_鉄筋" gives "鉄筋"; a value with no
        // "_" is taken whole.
        const std::size_t last = whole->rfind('_');
        answer_name = last == std::string_view::npos ? *whole : whole->substr(last + 1);
      }
      if (!first) {
        if (sp.name) error(std::string(error_codes::ED3400_2));
      } else {
        const CodedataIndex::Row* answer_row =
            answer_name ? index.by_code_question_answer_name(code_value, *sp.name, *answer_name) : nullptr;
        if (ErrorCode e = check_answer_name_mvd02(answer_name, *first, answer_row, "ED3401")) error(*e);
        // A free-answer question takes the whole value as its answer name, "_" included.
        if (first->answer_empty) answer_name = whole;
      }
      std::string& n = next_list_text(names, names_used);
      // The name entry is "{question name}_{answer name}", with a missing part written as "".
      n.append(sp.name.value_or("")).append("_").append(answer_name.value_or(""));
      make_spec_for_MVDv02(code_value, sp.name.value_or(""), answer_name.value_or(""));
    }
    finish_spec_lists();
  }

  // ---- the walk ----

  // Of the last quantity set read: whether there was one, and its applicable date.
  bool set_read = false;
  // Starts as "" with set_read false. Each set that is read overwrites both, so the last set read
  // in the range decides, and a set name without a date leaves nothing.
  std::optional<std::string> applicable_date = std::string();

  // Walks objects [begin, end), counting them in `done` as it goes. Stops early, its records
  // then of no use, once `stop` is set. `report` is called every few thousand objects.
  void walk_range(const std::vector<step::Instance>& objects, std::size_t begin, std::size_t end,
                  std::atomic<std::size_t>& done, const std::atomic<bool>& stop, const std::function<void()>& report) {
    // Hints a few objects ahead, so that the memory loads of coming objects overlap the work.
    constexpr std::size_t kAhead = 8;
    // Primes the prefetch window with the first eight objects before the loop starts.
    for (std::size_t k = begin; k < std::min(begin + kAhead, end); ++k) model.prefetch(objects[k]);
    constexpr std::size_t kStep = 256, kReportEvery = 16;
    for (std::size_t k = begin; k < end; ++k) {
      if (k + kAhead < end) model.prefetch(objects[k + kAhead]);
      walk_object(objects[k]);
      if ((k - begin + 1) % kStep == 0) {
        done.fetch_add(kStep, std::memory_order_relaxed);
        if (stop.load(std::memory_order_relaxed)) return;
        if (report && (k - begin + 1) % (kStep * kReportEvery) == 0) report();
      }
    }
    done.fetch_add((end - begin) % kStep, std::memory_order_relaxed);
  }

  std::optional<std::string> project_name() {
    // Reads the LongName of the first IfcProject; get_valid_ifc_model has already required exactly
    // one.
    const std::vector<step::Instance> projects = model.instances_of(t.project);
    if (projects.empty()) return std::nullopt;
    std::optional<std::string_view> n = text_value(projects[0].attribute(t.project_long_name), text_buffer);
    if (!n) return std::nullopt;
    return std::string(*n);
  }

  void set_structure(const std::optional<TextRef>& s) {
    if (s) {
      objs.set_text_ref(K_STRUCTURE_NAME, *s);
      qtos.set_text_ref(Q_STRUCTURE_NAME, *s);
    } else {
      objs.set_absent(K_STRUCTURE_NAME);
      qtos.set_absent(Q_STRUCTURE_NAME);
    }
  }

  void walk_object(const step::Instance& object) {
    objs.start();
    qtos.start();
    const std::string_view class_name = object.class_name();
    // The error-code field starts as "", so handle_error can append codes to it.
    objs.set_shared_text(K_ERROR_CODE, "");
    objs.set_text_ref(K_FILE_NAME, file_name_ref);
    objs.set_absent(K_STRUCTURE_NAME);
    objs.set_shared_text(K_CLASS_NAME, class_name);
    {
      // GlobalId, Name and ObjectType in one pass over the attributes.
      const step::Value attrs = object.attributes();
      auto it = attrs.begin();
      const auto end = attrs.end();
      std::optional<std::string_view> guid, name, type;
      // GlobalId is the first attribute, and the loop stops after ObjectType. Each text is decoded
      // into its own buffer, so all three views stay valid together.
      for (std::size_t i = 0; !(it == end) && i <= t.object_type; ++it, ++i) {
        if (i == 0) guid = text_value(*it, guid_decode);
        else if (i == t.root_name) name = text_value(*it, text_buffer);
        else if (i == t.object_type) type = text_value(*it, key_buffer);
      }
      if (guid) objs.set_text(K_GUID, *guid);
      else objs.set_absent(K_GUID);
      if (name) objs.set_text(K_OBJECT_NAME, *name);
      else objs.set_absent(K_OBJECT_NAME);
      if (type) objs.set_shared_text(K_OBJECT_TYPE, *type);
      else objs.set_absent(K_OBJECT_TYPE);
      // The GlobalId is copied, because guid_decode may be reused before handle_error needs it as
      // a location.
      if (guid) guid_buffer.assign(*guid);
      else guid_buffer.clear();
    }
    for (std::uint32_t k : {Q_QUANTITY, Q_STRUCTURE_NAME, Q_CONTINUOUS_CODE, Q_SPEC, Q_PROCESSED_SPEC}) qtos.set_absent(k);

    object_sets.clear();
    relations.resolve(object, object_sets);
    std::size_t ym_sets = 0;
    for (const Relations::Relation& r : relations.relations()) ym_sets += r.facts.ym_sets;
    // Too many year-month sets reports the error with the object's class and GlobalId, and
    // discards both records, so the object yields no rows.
    if (ErrorCode e = check_multiple_psets_for_an_object(ym_sets)) {
      p.handle_error(*e, objs, class_name, guid_buffer);
      objs.discard();
      qtos.discard();
      return;
    }
    for (const Relations::Relation& r : relations.relations()) {
      if (r.kind == Relations::Relation::Kind::CONTAINED) {
        set_structure(r.structure);  // a later containment overwrites
      } else if (r.kind == Relations::Relation::Kind::DEFINES) {
        for (std::uint32_t i = r.first; i < r.first + r.count; ++i) {
          const SetInfo& s = object_sets[i];
          // A set of the wrong version is reported and skipped; it does not count as a read set.
          if (!s.version_ok) {
            error(std::string(error_codes::ED3102_1));
            continue;
          }
          if (s.v13) make_property_data_for_MVDv13(s);
          else make_property_data_for_MVDv02(s);
          set_read = true;
          // The date text is read from the record's pool, where property_set interned it.
          if (s.date) applicable_date = std::string(objs.text(*s.date));
          else applicable_date.reset();
        }
      }
    }
    // An object that no containment holds takes the structure of its assemblies' containments,
    // the later overwriting the earlier.
    if (!relations.contained())
      relations.assemblies([&](std::span<const Relations::Structure> s) {
        if (!s.empty()) set_structure(s.back());
      });
    // Commits both records together, one object record and one quantity record per walked object.
    objs.commit();
    qtos.commit();
  }
};

}  // namespace detail
}  // namespace ifc

// ---- IfcFileProcessor ----

IfcFileProcessor::IfcFileProcessor(std::string code_version_, std::string input_path_, const CodedataTable& df_cwts,
                                   DICT_ERROR& error_dict)
    : code_version(std::move(code_version_)),
      input_path(std::move(input_path_)),
      df_cwts_(df_cwts),
      error_dict_(error_dict) {}

// Uses only the last component of the input path, which is the name written to the register and to
// records.
std::string IfcFileProcessor::file_name() const { return std::string(ifc::base_name(input_path)); }

const ifc::CodedataIndex& IfcFileProcessor::index() {
  // Built on first use and held by shared_ptr, so that a helper processor can share the same
  // index.
  if (!index_) index_ = std::make_shared<ifc::CodedataIndex>(df_cwts_);
  return *index_;
}

void IfcFileProcessor::handle_error(const std::string& code, ifc::RecordList& object_record,
                                    std::string_view class_name, std::string_view global_id) {
  std::string location;
  // The location "Class [GlobalId]" is written only when both parts are present; otherwise it is
  // empty.
  if (!class_name.empty() && !global_id.empty()) location.append(class_name).append(" [").append(global_id).append("]");
  add_to_error_dict(error_dict_, code, file_name(), 1, location);
  const auto key = static_cast<std::uint32_t>(ifc::detail::K_ERROR_CODE);
  const ifc::Field* f = object_record.find(key);
  // Appends the code with a comma: "ED3501-1" followed by "ED3600-1" gives "ED3501-1,ED3600-1".
  // codes_ is per processor, so two threads cannot share one processor.
  codes_.clear();
  if (f && f->kind() == ifc::FieldKind::TEXT) codes_.append(object_record.text(*f));
  if (!codes_.empty()) codes_ += ',';
  codes_ += code;
  object_record.set_shared_text(key, codes_);
}

std::optional<std::string> IfcFileProcessor::extract_date(std::string_view set_name) {
  return ifc::extract_date(set_name);
}

IfcFileProcessor::ReadModel IfcFileProcessor::read_model() {
  ReadModel read;
  // The empty-path check runs before the path checks, and both run before any attempt to open the
  // file; the first fault found ends the reading.
  read.path_fault = ifc::check_input_path(input_path);
  if (!read.path_fault) read.path_fault = ifc::check_ifc_path(input_path);
  if (read.path_fault) return read;
  read.valid = ifc::get_valid_ifc_model(input_path);
  if (read.valid.code) return read;
  try {
    // A decoding failure during the rewrite surfaces as IfcDecodeError, because undecodable always
    // throws.
    _preprocess(*read.valid.model);
  } catch (const step::StepError& e) {
    undecodable(e);
  }
  return read;
}

step::File IfcFileProcessor::open_file(ReadModel read) {
  if (read.path_fault) {
    // A path fault is registered with no file name; a model fault is registered with the file's
    // base name.
    add_to_error_dict(error_dict_, *read.path_fault, "", 1);
    throw IfcReadError(*read.path_fault);
  }
  if (read.valid.code) {
    add_to_error_dict(error_dict_, *read.valid.code, file_name(), 1);
    throw InvalidIfcError(*read.valid.code);
  }
  return std::move(*read.valid.model);
}

void IfcFileProcessor::undecodable(const step::StepError& e) const {
  // Always throws, which is why convert's handler needs no return after it.
  throw IfcDecodeError(input_path + ": " + e.what());
}

step::File& IfcFileProcessor::_preprocess(step::File& model) {
  using step::Kind;
  // Only single values are considered. Attribute positions 0, 1 and 2 are taken to be Name,
  // Description and NominalValue.
  const std::vector<step::Instance> singles = model.instances_of(model.entity_type("IfcPropertySingleValue"));
  // What to write is decided by reading only, in two halves at once on a large model; the
  // writes follow, one by one. Writes happen only where a value changes, so that a model
  // already written as the layout expects costs no copy of its instances.
  struct Write {
    step::Instance instance;
    std::size_t attribute;
    std::string value;
  };
  auto decide = [](const std::vector<step::Instance>& all, std::size_t begin, std::size_t end) {
    std::vector<Write> writes;
    std::string name_buffer, text_buffer, nominal_buffer;
    for (std::size_t k = begin; k < end; ++k) {
      const step::Instance p = all[k];
      const step::Value attrs = p.attributes();
      auto it = attrs.begin();
      const auto stop = attrs.end();
      if (it == stop || (*it).kind() != Kind::STRING) continue;  // no name: nothing to recognise
      const std::string_view name = (*it).as_string(&name_buffer);
      const bool code = name == ifc::CODE_PROPERTY;
      // A quantity property is any name that begins with QUANTITY_PROPERTY, and it is renamed to
      // the exact name; the code property must already match exactly.
      const bool quantity = !code && name.starts_with(ifc::QUANTITY_PROPERTY);
      if (!code && !quantity) continue;
      step::Value description, nominal;
      if (!(++it == stop)) {
        description = *it;
        if (!(++it == stop)) nominal = *it;
      }
      if (quantity && name != ifc::QUANTITY_PROPERTY) writes.push_back({p, 0, step::string_literal(ifc::QUANTITY_PROPERTY)});
      if (description.kind() == Kind::STRING) {
        const std::string_view d = description.as_string(&text_buffer);
        if (d.find(' ') != std::string_view::npos) writes.push_back({p, 1, step::string_literal(ifc::without_spaces(d))});
      }
      // Only the code's typed string value loses its spaces, and it keeps its type name in the
      // rewrite.
      if (code && nominal.kind() == Kind::TYPED) {
        const step::Value w = nominal.wrapped();
        if (w.kind() == Kind::STRING) {
          const std::string_view v = w.as_string(&nominal_buffer);
          if (v.find(' ') != std::string_view::npos)
            writes.push_back(
                {p, 2, step::typed_literal(nominal.type_name(), step::string_literal(ifc::without_spaces(v)))});
        }
      }
    }
    return writes;
  };
  const std::size_t n = singles.size();
  // Below parallel_from_ instances, a single pass covers everything and no task is started.
  const std::size_t half = n >= parallel_from_ ? n / 2 : n;
  std::future<std::vector<Write>> second;
  if (half < n) second = std::async(std::launch::async, decide, std::cref(singles), half, n);
  std::vector<Write> writes;
  try {
    writes = decide(singles, 0, half);
  } catch (...) {
    // Waits for the second half before rethrowing, so the task has stopped reading `singles`
    // before this frame unwinds.
    if (second.valid()) second.wait();
    throw;
  }
  std::vector<Write> later = second.valid() ? second.get() : std::vector<Write>();
  // Writes are applied on this thread only, first half before second, so their order follows the
  // instances.
  for (std::vector<Write>* part : {&writes, &later})
    for (Write& w : *part) model.set_attribute(w.instance, w.attribute, w.value);
  return model;
}

IfcConvertResult IfcFileProcessor::convert(step::File& model, ifc::RecordList& object_data, ifc::RecordList& qto_data,
                                           const std::string& code_version) {
  try {
    // Registers the property-set fault before throwing, as open_file does.
    if (ifc::ErrorCode code = ifc::check_ifc_property_set(model)) {
      add_to_error_dict(error_dict_, *code, file_name(), 1);
      throw IfcPropertySetError(*code);
    }
    return walk_objects(model, object_data, qto_data, code_version);
  } catch (const step::StepError& e) {
    undecodable(e);
  }
}

IfcConvertResult IfcFileProcessor::walk_objects(const step::File& model, ifc::RecordList& object_data,
                                                ifc::RecordList& qto_data, const std::string& code_version) {
  // Every IfcObject, in the order the model gives; the split below and the merge both rely on that
  // order.
  const std::vector<step::Instance> objects = model.instances_of("IfcObject");
  const std::size_t n = objects.size();
  object_data.reserve(n);
  qto_data.reserve(n);
  index();                                 // built before a helper shares it
  // Touching the inverse index once builds it before either half reads it at the same time.
  if (n) model.inverse(objects[0]);        // the inverse index too, and so that hints reach it
  std::atomic<std::size_t> done{0};
  std::atomic<bool> stop{false};
  auto report = [&] {
    if (progress_) progress_(std::min(n, done.load(std::memory_order_relaxed)), n);
  };

  // A large model is walked in two halves at once. The second half goes to a helper processor
  // with a register and record lists of its own; they join this file's after the first half,
  // so that records, register entries and their order are exactly those of one walk in order.
  const bool split = n >= parallel_from_ && &object_data.texts() == &qto_data.texts();
  const std::size_t half = split ? n / 2 : n;
  // The helper lives only in this call, which joins its thread before it returns or throws, so
  // it borrows this processor's table; its register is its own until the merge below.
  DICT_ERROR helper_errors;
  // A helper processor gives the second half its own register and codes_ buffer, while index_ is
  // shared rather than rebuilt.
  IfcFileProcessor helper(code_version, input_path, df_cwts_, helper_errors);
  helper.index_ = index_;
  ifc::RecordLists part;
  struct End {
    bool set_read = false;
    std::optional<std::string> applicable_date;
  };
  std::future<End> second;
  if (split)
    second = std::async(std::launch::async, [&] {
      ifc::detail::Walk w(helper, model, part.object_data, part.qto_data, code_version);
      // The helper passes no report; this thread reports for both halves while it waits.
      w.walk_range(objects, half, n, done, stop, {});
      return End{w.set_read, std::move(w.applicable_date)};
    });

  ifc::detail::Walk walk(*this, model, object_data, qto_data, code_version);
  IfcConvertResult result;
  try {
    walk.walk_range(objects, 0, half, done, stop, report);
  } catch (...) {
    // The first half's failure comes first in file order: the second half need not go on.
    stop = true;
    if (second.valid()) second.wait();
    throw;
  }
  result.applicable_date = std::move(walk.applicable_date);
  result.set_read = walk.set_read;
  if (split) {
    while (second.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) report();
    End end = second.get();  // the second half's failure, once the first half has none
    // The helper's register entries are merged after this half's, which keeps them in file order.
    merge_error_dict(error_dict_, helper_errors);
    // The helper's texts join this pool, and shift moves the helper records' text references into
    // the joined pool.
    const std::uint64_t shift = object_data.texts().adopt(*part.texts);
    object_data.append(std::move(part.object_data), shift);
    qto_data.append(std::move(part.qto_data), shift);
    // The second half comes later in the file, so its last read set decides whenever it read any.
    if (end.set_read) {
      result.applicable_date = std::move(end.applicable_date);
      result.set_read = true;
    }
  }
  // Ends at n of n, even when the relaxed counts were last reported below it.
  if (progress_) progress_(n, n);
  // Read through the first walk, whose types belong to this model.
  result.project_name = walk.project_name();
  return result;
}

}  // namespace zn

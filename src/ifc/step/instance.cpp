// Instances: their type, and their attributes read by position or by name and written in
// memory through the File that owns them.
#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>

#include "ifc/step/decode.hpp"
#include "ifc/step/step_text.hpp"

namespace zn::step {

namespace detail {
namespace {

// The offsets from h.list to each attribute of long instance i, then to the list's ')'. Built
// once per instance in one pass; later reads of any attribute go straight to it.
const std::vector<uint32_t>& attribute_starts(const FileData& f, uint32_t i, const Head& h) {
  {
    // The fast path: a shared lock only, for starts built earlier.
    std::shared_lock lock(f.starts_mutex);
    auto it = f.attribute_starts.find(i);
    if (it != f.attribute_starts.end()) return it->second;
  }
  // Built outside any lock, so two threads may build the same list at once; emplace keeps the
  // first, and the second is dropped.
  std::vector<uint32_t> at;
  Items items(f, h.list, h.end, i);
  while (!items.done()) {
    at.push_back(static_cast<uint32_t>(items.position() - h.list));
    items.next();
  }
  // The last entry is the offset of ')', so the count of attributes is size() - 1.
  at.push_back(static_cast<uint32_t>(items.close() - h.list));
  std::unique_lock lock(f.starts_mutex);
  // Elements are never erased while readers run, so the reference stays valid.
  return f.attribute_starts.emplace(i, std::move(at)).first->second;
}

}  // namespace
}  // namespace detail

uint32_t Instance::id() const { return file_->id(index_); }

// Unknown and complex instances have no schema entity and give an empty EntityType.
EntityType Instance::type() const {
  const uint16_t t = file_->type(index_);
  return t < file_->schema->table->entity_count ? file_->schema->entity(t) : EntityType();
}

std::string_view Instance::class_name() const { return file_->class_name(index_); }

bool Instance::is_complex() const { return file_->type(index_) == detail::kComplexType; }

// A name the schema does not know gives false, not an error.
bool Instance::is_a(std::string_view type_name) const {
  uint16_t e = file_->schema->find_entity(type_name.data(), type_name.size());
  return e != detail::kNoType && is_a(file_->schema->entity(e));
}

bool Instance::is_a(EntityType t) const { return type().is_subtype_of(t); }

// A complex instance counts 0. Long instances use their cached starts; short ones are walked item
// by item on each call.
size_t Instance::attribute_count() const {
  if (is_complex()) return 0;
  detail::Head h = detail::head(*file_, index_);
  if (file_->is_long(index_)) return detail::attribute_starts(*file_, index_, h).size() - 1;
  size_t n = 0;
  for (detail::Items items(*file_, h.list, h.end, index_); !items.done(); ++n) items.next();
  return n;
}

// The whole parameter list, read as one list value.
Value Instance::attributes() const {
  if (is_complex()) file_->fail_offset(file_->offset(index_), "a complex instance has no attributes by position");
  detail::Head h = detail::head(*file_, index_);
  return detail::FileData::value(file_, detail::token_or_fail(*file_, h.list, h.end, index_), index_);
}

// For a long instance an index past the end is clamped to the last entry, which points at ')'.
// With 3 attributes the starts hold 4 entries, so i = 5 reads entry 3 and the check below reports
// "no attribute 6".
Value Instance::attribute(size_t i) const {
  if (is_complex()) file_->fail_offset(file_->offset(index_), "a complex instance has no attributes by position");
  detail::Head h = detail::head(*file_, index_);
  const char* p;
  if (file_->is_long(index_)) {
    const std::vector<uint32_t>& starts = detail::attribute_starts(*file_, index_, h);
    p = h.list + starts[std::min(i, starts.size() - 1)];
  } else {
    const char* where = nullptr;
    std::string what;
    p = detail::find_item(h.list, h.end, i, &where, &what);
    if (!p) file_->fail_at(where, index_, what);
  }
  if (p < h.end && *p == ')')
    file_->fail_at(h.list, index_, detail::ref_text(id()) + " has no attribute " + std::to_string(i + 1));
  return detail::FileData::value(file_, detail::token_or_fail(*file_, p, h.end, index_), index_);
}

// The name is resolved through the instance's entity type; complex and unknown instances have none
// and always fail here, naming their class.
static size_t attribute_position(const Instance& inst, const detail::FileData* f, std::string_view name) {
  EntityType t = inst.type();
  std::optional<size_t> i = t ? t.attribute_index(name) : std::nullopt;
  if (!i)
    f->fail_offset(f->offset(static_cast<uint32_t>(inst.index())), std::string(inst.is_complex() ? "complex instance" : inst.class_name()) +
                                                  " has no attribute " + std::string(name));
  return *i;
}

Value Instance::attribute(std::string_view name) const {
  return attribute(attribute_position(*this, file_, name));
}

void File::set_attribute(Instance instance, std::string_view name, std::string_view step_value) {
  if (instance.file_ != d_.get()) throw std::invalid_argument("the instance is not one of this file's");
  set_attribute(instance, attribute_position(instance, d_.get(), name), step_value);
}

// The value is checked first: it must be exactly one value with only space around it, and lists
// and typed values must also be well formed. Then the whole text is rebuilt from the id, '=', the
// class name and the items, with item i replaced: a, b, c with i = 1 give (a,value,c);.
void File::set_attribute(Instance instance, size_t i, std::string_view step_value) {
  if (instance.file_ != d_.get()) throw std::invalid_argument("the instance is not one of this file's");
  detail::FileData& f = *d_;
  const uint32_t index = instance.index_;
  // The new value must be exactly one well-formed value.
  {
    detail::Token t;
    const char* where = nullptr;
    std::string what;
    const char* b = step_value.data();
    const char* e = b + step_value.size();
    const char* bad = nullptr;
    const char* p = detail::skip_space(b, e, &bad);
    if (!p || !detail::read_value(p, e, &t, &where, &what) || detail::skip_space(t.end, e, &bad) != e)
      throw std::invalid_argument("not a STEP value: " + std::string(step_value));
    if (t.kind == Kind::LIST || t.kind == Kind::TYPED) {
      std::string check;
      detail::normalized(f, t, index, &check, 0, detail::TextCheck::FORM);
    }
  }
  if (instance.is_complex()) f.fail_offset(f.offset(index), "a complex instance has no attributes by position");
  detail::Head h = detail::head(f, index);
  std::string text = detail::ref_text(instance.id()) + "=" + std::string(instance.class_name()) + "(";
  size_t k = 0;
  for (detail::Items items(f, h.list, h.end, index); !items.done(); ++k) {
    detail::Token t = items.next();
    if (k) text.push_back(',');
    if (k == i) text.append(step_value);
    else text.append(t.begin, t.end);
  }
  // When i is past the last item, the built text is dropped and the call fails.
  if (i >= k) f.fail_at(h.list, index, detail::ref_text(instance.id()) + " has no attribute " + std::to_string(i + 1));
  text += ");";
  std::lock_guard lock(f.inverse_mutex);  // writes and the inverse index build exclude each other
  f.override_texts.push_back(std::move(text));
  // A second write to the same instance points at the newer text; the older one stays in
  // override_texts.
  f.overrides[index] = &f.override_texts.back();
  f.attribute_starts.erase(index);  // they point into the text replaced
  f.inverse_built = false;  // the new value may reference other instances
}

}  // namespace zn::step

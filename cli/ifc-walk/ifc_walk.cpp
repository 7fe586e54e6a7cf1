// ifc-walk MODEL.ifc
//
// Opens an IFC model and walks it the way the IFC conversion does: every IfcObject, the
// instances that reference it, the structure that contains it (directly or through an element
// assembly), its property sets and their single values with name, description and wrapped
// value. Prints as its last line one JSON object with the exact schema identifier, the
// counts and the wall time and peak memory. Exit status 0 when the model opened, 2 with a
// one-line error when it did not.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "ifc/object_walk.hpp"
#include "ifc/step/step.hpp"

namespace {

namespace step = zn::step;

struct Types {
  step::EntityType single_value;
  explicit Types(const step::File& f) : single_value(f.entity_type("IfcPropertySingleValue")) {}
};

struct Counts {
  size_t objects = 0;
  size_t property_sets = 0;
  size_t single_values = 0;
  size_t text_bytes = 0;  // keeps the decoded texts observable
  std::string buffer;     // decoded texts that are not plain file text land here
};

void read_text(const step::Value& v, Counts& c) {
  if (v.kind() == step::Kind::STRING) c.text_bytes += v.as_string(&c.buffer).size();
}

void read_single_value(const step::Instance& p, Counts& c) {
  // Name, then the description attribute (its name differs between schemas), then
  // NominalValue, in one pass.
  auto it = p.attributes().begin();
  read_text(*it, c);
  read_text(*++it, c);
  step::Value nominal = *++it;
  if (nominal.kind() == step::Kind::TYPED) {
    step::Value w = nominal.wrapped();
    switch (w.kind()) {
      case step::Kind::STRING: c.text_bytes += w.as_string(&c.buffer).size(); break;
      case step::Kind::REAL:
      case step::Kind::INTEGER: c.text_bytes += w.as_real() != 0; break;
      case step::Kind::BOOLEAN: c.text_bytes += w.as_bool(); break;
      default: break;
    }
  }
  ++c.single_values;
}

// The walk goes through the objects in batches and through each batch in stages (objects and
// their relationships, then their property sets, then the properties), so that the memory
// loads of a stage's instances overlap instead of following one another. Which structures
// and property sets belong to an object is the converter's own resolution (ifc/object_walk).
constexpr size_t kBatch = 32;

void walk(const step::File& file, Counts& c) {
  const Types t(file);
  zn::ifc::ObjectWalk object_walk(file);
  const std::vector<step::Instance>& objects = object_walk.objects();
  if (!objects.empty()) file.inverse(objects[0]);  // builds the index, so that hints reach it
  for (size_t k = 0; k < std::min(kBatch, objects.size()); ++k) file.prefetch(objects[k]);
  std::vector<step::Instance> structures, psets, properties;
  for (size_t b = 0; b < objects.size(); b += kBatch) {
    const size_t e = std::min(objects.size(), b + kBatch);
    for (size_t k = e; k < std::min(objects.size(), e + kBatch); ++k) file.prefetch(objects[k]);
    psets.clear();
    for (size_t k = b; k < e; ++k) {
      const step::Instance& object = objects[k];
      ++c.objects;
      read_text(object.attribute("GlobalId"), c);
      read_text(object.attribute("Name"), c);
      structures.clear();
      const size_t before = psets.size();
      object_walk.resolve(object, structures, psets);
      for (size_t i = before; i < psets.size(); ++i) file.prefetch(psets[i]);
      for (const step::Instance& s : structures) read_text(s.attribute("Name"), c);
    }
    properties.clear();
    for (const step::Instance& pset : psets) {
      read_text(pset.attribute("Name"), c);
      for (step::Value item : pset.attribute("HasProperties")) {
        step::Instance p = item.as_instance();
        if (p.is_a(t.single_value)) properties.push_back(p);
      }
      ++c.property_sets;
    }
    for (const step::Instance& p : properties) read_single_value(p, c);
  }
}

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char ch : s) {
    if (ch == '"' || ch == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(ch));
    } else if (ch < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", ch);
      out += buf;
    } else {
      out.push_back(static_cast<char>(ch));
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ifc-walk MODEL.ifc\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  try {
    const step::File file(argv[1]);
    Counts c;
    walk(file, c);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf(
        "{\"schema\": %s, \"instances\": %zu, \"objects\": %zu, \"property_sets\": %zu, "
        "\"single_values\": %zu, \"seconds\": %.3f, \"peak_rss_mb\": %.1f}\n",
        json_string(file.schema_identifier()).c_str(), file.size(), c.objects, c.property_sets,
        c.single_values, seconds, static_cast<double>(ru.ru_maxrss) / 1024.0);
    return 0;
  } catch (const std::exception& e) {
    // The one last handler: any fault of the model ends the walk with its message.
    std::fprintf(stderr, "ifc-walk: %s: %s\n", argv[1], e.what());
    return 2;
  }
}

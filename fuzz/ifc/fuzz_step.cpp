// Fuzz target for the STEP reader: any bytes either open or fail with StepError, and every
// operation on an opened file either works or fails with StepError; nothing crashes, leaks or
// runs away.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "ifc/step/step.hpp"

namespace {

namespace step = zn::step;

void visit(const step::Value& v, int depth, size_t& budget) {
  if (depth > 8 || budget == 0) return;
  --budget;
  try {
    switch (v.kind()) {
      case step::Kind::INTEGER: v.as_integer(); break;
      case step::Kind::REAL: v.as_real(); break;
      case step::Kind::STRING: v.as_string(); break;
      case step::Kind::ENUMERATION:
      case step::Kind::BOOLEAN:
      case step::Kind::LOGICAL: v.enumeration(); v.as_logical(); break;
      case step::Kind::BINARY: v.binary(); break;
      case step::Kind::REFERENCE: v.as_instance().class_name(); break;
      case step::Kind::LIST:
        for (step::Value item : v) visit(item, depth + 1, budget);
        break;
      case step::Kind::TYPED:
        v.type_name();
        visit(v.wrapped(), depth + 1, budget);
        break;
      default: break;
    }
    v.step_text();
  } catch (const step::StepError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    step::File file = step::File::from_bytes(bytes);
    file.header();
    size_t budget = 4096;
    for (size_t i = 0; i < file.size() && i < 256; ++i) {
      step::Instance inst = file[i];
      inst.class_name();
      inst.is_a("IfcRoot");
      try {
        inst.step_text();
        for (step::Value v : inst.attributes()) visit(v, 0, budget);
        if (inst.type() && inst.type().attribute_count() > 0) inst.attribute(inst.type().attribute_name(0));
      } catch (const step::StepError&) {
      }
      for (size_t k = 0; k < 6; ++k) {  // by position, also past the last attribute
        try {
          visit(inst.attribute(k), 0, budget);
        } catch (const step::StepError&) {
        }
      }
      try {  // by iterator, also past the last attribute
        inst.attribute_count();
        auto it = inst.attributes().begin();
        for (size_t k = 0; k < 6; ++k, ++it) (*it).kind();
      } catch (const step::StepError&) {
      }
      file.prefetch(inst);
      for (step::Instance r : file.inverse(inst)) r.id();
    }
    file.instances_of("IfcObject");
    if (file.size() > 0) {
      // A write in memory, with a text made from the input, then everything again.
      try {
        file.set_attribute(file[0], 0, step::string_literal(bytes.substr(0, 64)));
        file[0].step_text();
        for (step::Instance r : file.inverse(file[file.size() - 1])) r.id();
      } catch (const step::StepError&) {
      } catch (const std::invalid_argument&) {
      }
    }
    try {
      file.validate();
    } catch (const step::StepError&) {
    }
  } catch (const step::StepError&) {
  }
  return 0;
}

// The streamed J-LandXML reader: one pass of the parser over the file, in chunks, handing each
// cross-section's quantity surfaces to a sink as they end and keeping only what the structural
// checks need. No element tree is built, so memory follows what the sink keeps, not the file.
// Internal to the J-LandXML reader (its sources, tests and fuzz target include it).
//
// The parse runs under the same locks as the element tree's (land_xml_document.hpp) and stops
// at the same faults with the same ParseError. A document with a DOCTYPE is not read here: its
// internal entities put elements and attribute text in place where they are referred to, which
// the element tree does; the reader says so and the caller reads that file with the tree.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zn::land_xml {

// What the structural checks need from the whole document. Elements count only in NAMESPACE.
struct Outline {
  bool root_in_namespace = false;
  // Project children of the root, and the "name" of the first.
  std::size_t projects = 0;
  std::optional<std::string> project_name;
  // The first Feature below the first Project, in document order: whether there is one, its
  // Property children labelled applicationCriterion, and the "value" of the first of them.
  bool criterion_feature = false;
  std::size_t criteria = 0;
  std::optional<std::string> criterion_value;
  // Alignment children of the root's Alignments children.
  std::size_t alignments = 0;
};

// One Property child of a Feature: its "label" and "value" attributes.
struct PropertyRecord {
  std::optional<std::string> label, value;
};

// One DesignCrossSectSurf child of a CrossSect (root/Alignments/Alignment/CrossSects/CrossSect).
struct SurfaceRecord {
  std::optional<std::string> desc, name, area, side;
  // Feature children without a "name" attribute, and the Properties of the first of them.
  std::size_t unnamed_features = 0;
  std::vector<PropertyRecord> properties;
};

// Receives the cross-sections in document order while the file is read. A fault found later in
// the file still ends the reading with ParseError, so a sink keeps what it is given and commits
// nothing until read_streamed returns. Exceptions a sink throws end the reading and pass out.
class CrossSectSink {
 public:
  virtual ~CrossSectSink() = default;
  virtual void begin_cross_sect(const std::optional<std::string>& name, const std::optional<std::string>& sta) = 0;
  // Called when the surface ends, with its Features read.
  virtual void surface(const SurfaceRecord& surface) = 0;
  virtual void end_cross_sect() = 0;
};

enum class StreamOutcome { READ, NEEDS_TREE };

// Reads the file at `path` into `outline` and `sink`. NEEDS_TREE: the file has a DOCTYPE and is
// to be read with Document::parse_file (what was handed to the sink is then to be dropped).
// Throws ParseError, or std::runtime_error ("cannot read <path>: <reason>"), as
// Document::parse_file does for the same file.
StreamOutcome read_streamed(const std::string& path, Outline& outline, CrossSectSink& sink);

}  // namespace zn::land_xml

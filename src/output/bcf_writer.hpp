// faults.bcfzip: the faults of an IFC run as BCF 2.1 topics, so that model authors open them in
// their authoring or viewing tool and jump to the objects at fault instead of searching for
// each GlobalId by hand.
//
// One topic per model file and fault code, in the register's order; each topic folder is
// named by a fresh UUID and holds markup.bcf (what the fault is, with the file it concerns)
// and viewpoint.bcfv (the objects that carry the code, selected, everything else left
// visible; no camera, so that tools select the objects and zoom to them). A code recorded
// without objects (a fault of the whole model) is a topic whose viewpoint selects nothing.
//
// The file is written as a stream: only the component lists of FaultObjects are held, each
// viewpoint's XML goes through deflate into the file in chunks as it is made.
#pragma once

#include <array>
#include <cstddef>
#include <ctime>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/error_register.hpp"

namespace zn::bcf {

// A GlobalId as a component names it: 22 characters of IFC's base-64 alphabet.
using IfcGuid = std::array<char, 22>;

// The text as an IfcGuid, or nothing when it is not 22 characters of [0-9A-Za-z_$]: a BCF
// file holding any other text as a GlobalId is refused by the tools that read it.
std::optional<IfcGuid> ifc_guid(std::string_view text);

// The objects of the data-check workbook that carry each code, by model file: what the
// topics' viewpoints select. An object is counted once per code, however many times its
// error-code cell names the code.
class FaultObjects {
 public:
  struct Topic {
    std::size_t objects = 0;          // rows of the object sheet that carry the code
    std::vector<IfcGuid> components;  // their GlobalIds, in row order, those that are GlobalIds
  };

  // One row of the object sheet: its model file, its error-code cell (codes joined by ",")
  // and its GlobalId cell. A row without codes is no fault and is not kept.
  void add_object(std::string_view file, std::string_view codes, std::string_view global_id);
  // The GlobalId of the file's IfcProject; ignored when it is no GlobalId.
  void set_project(std::string_view file, std::string_view global_id);

  const Topic* topic(std::string_view file, std::string_view code) const;
  std::optional<IfcGuid> project(std::string_view file) const;

 private:
  struct File {
    std::string name;
    std::optional<IfcGuid> project;
    std::vector<std::pair<std::string, Topic>> topics;  // few per file: searched in order
  };
  File& file(std::string_view name);
  const File* find_file(std::string_view name) const;

  std::vector<File> files_;
  std::size_t last_file_ = 0;  // rows come file by file: the last one found is tried first
};

// The local time `t` (as localtime_r fills it, offset included) as an XML date-time with its
// offset from UTC: 2026-12-16T19:27:11+09:00.
std::string date_time_text(const std::tm& t);

// A random (version 4) UUID in canonical lower-case form, from the operating system's
// random source; throws std::system_error when that cannot be read.
std::string new_uuid();

// Writes the BCF file at `path` through a temporary file renamed into place: a topic for
// every model file and code of `errors`, dated `run_time`. On failure nothing stays under
// either name and the failure is thrown.
void write_bcf(const std::filesystem::path& path, const DICT_ERROR& errors, const FaultObjects& objects,
               const std::tm& run_time);

// write_bcf into output_folder/faults.bcfzip, followed by its console line.
void save_bcf(const std::filesystem::path& output_folder, const DICT_ERROR& errors, const FaultObjects& objects,
              const std::tm& run_time, std::ostream& console);

}  // namespace zn::bcf

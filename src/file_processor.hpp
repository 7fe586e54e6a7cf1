// The model-processor base: one object per model file and run. The IFC family and the civil
// family call `open_file` and `convert` with different shapes, so each family declares its
// own pair; the base holds what they share.
#pragma once

#include <memory>
#include <string>

#include "shared/error_register.hpp"
#include "shared/table.hpp"
#include "shared/util.hpp"

namespace zn {

class FileProcessor {
 public:
  // A processor given no register makes its own; one given a register records into that
  // very register (held by reference, never copied), even when it is still empty.
  FileProcessor(std::string code_version, std::string input_path, std::shared_ptr<const CodedataTable> df_cwts,
                std::shared_ptr<DICT_ERROR> error_dict = nullptr);
  virtual ~FileProcessor() = default;
  FileProcessor(const FileProcessor&) = delete;
  FileProcessor& operator=(const FileProcessor&) = delete;

  // The yyyyMM part of the tree-code version: the text before its first "_", or all of it.
  std::string applicable_ym() const;

  std::string code_version;
  std::string input_path;
  std::shared_ptr<const CodedataTable> df_cwts;
  std::shared_ptr<DICT_ERROR> error_dict;
};

}  // namespace zn

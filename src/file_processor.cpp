/*
 * Builds the state that all processors share, and derives the applicable year-month from the
 * tree-code version text.
 */
#include "file_processor.hpp"

#include "shared/error_register.hpp"

namespace zn {

FileProcessor::FileProcessor(std::string code_version_, std::string input_path_,
                             std::shared_ptr<const CodedataTable> df_cwts_, std::shared_ptr<DICT_ERROR> error_dict_)
    : code_version(std::move(code_version_)),
      input_path(std::move(input_path_)),
      df_cwts(std::move(df_cwts_)),
      error_dict(error_dict_ ? std::move(error_dict_) : std::make_shared<DICT_ERROR>()) {}

// find gives npos when there is no "_", and substr(0, npos) then keeps the whole text. For
// example, "202404_01" gives "202404" and "202404" stays "202404".
std::string FileProcessor::applicable_ym() const { return code_version.substr(0, code_version.find('_')); }

}  // namespace zn

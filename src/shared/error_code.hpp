// The error catalogue: every code the program reports, with its message, its default
// occurrence location and whether the log shows a count. The table itself is
// error_codes.tsv (code, message with \n for the line break, location, flag).
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "shared/ordered_map.hpp"

namespace zn {

struct ERROR_CODE_DATA {
  std::string message;
  std::string occurrence_location;
  bool count_output_flag = false;
  bool operator==(const ERROR_CODE_DATA&) const = default;
};

using ErrorCodeDict = OrderedMap<std::string, ERROR_CODE_DATA>;

// The whole catalogue, families B, C, D, E, F in that order; built once.
const ErrorCodeDict& ERROR_CODE_DICT();

// A code that is not in the catalogue is a fault of the program.
class UnknownErrorCode : public std::logic_error {
 public:
  explicit UnknownErrorCode(const std::string& code) : std::logic_error("unknown error code " + code) {}
};

// The entry of a code; throws UnknownErrorCode for a code not in the catalogue.
const ERROR_CODE_DATA& error_code_data(const std::string& code);

}  // namespace zn

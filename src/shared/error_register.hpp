// The error register: every fault a run records, by model file and code, in the order each
// was first met, with its count and occurrence locations. The processors record into it; the
// output writer turns it into the log, and the run decides from it whether the estimation XML
// is written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shared/ordered_map.hpp"

namespace zn {

struct ErrorEntry {
  std::int64_t count = 0;
  std::vector<std::string> occurrence_location;
  bool operator==(const ErrorEntry&) const = default;
};

// Model file name -> error code -> entry; both levels keep the order of first insertion.
using FileErrors = OrderedMap<std::string, ErrorEntry>;
using DICT_ERROR = OrderedMap<std::string, FileErrors>;

void add_to_error_dict(DICT_ERROR& register_, const std::string& code, const std::string& file_name,
                       std::int64_t count = 1, const std::string& occurrence_location = "");
// Adds every entry of `from` to `into`, in order, as if each had been recorded there after
// what `into` holds.
void merge_error_dict(DICT_ERROR& into, const DICT_ERROR& from);

}  // namespace zn

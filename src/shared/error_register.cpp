/*
 * Records and merges counts in the two-level register; operator[] creates a missing file or code
 * entry at a count of zero, so new keys are appended in the order first met.
 */
#include "shared/error_register.hpp"

namespace zn {

void add_to_error_dict(DICT_ERROR& register_, const std::string& code, const std::string& file_name,
                       std::int64_t count, const std::string& occurrence_location) {
  ErrorEntry& entry = register_[file_name][code];  // a new entry starts from a count of 0
  entry.count += count;
  // An empty location adds nothing, so only the count grows.
  if (!occurrence_location.empty()) entry.occurrence_location.push_back(occurrence_location);
}

void merge_error_dict(DICT_ERROR& into, const DICT_ERROR& from) {
  for (const auto& [file_name, codes] : from) {
    FileErrors& to = into[file_name];
    for (const auto& [code, entry] : codes) {
      ErrorEntry& e = to[code];
      e.count += entry.count;
      e.occurrence_location.insert(e.occurrence_location.end(), entry.occurrence_location.begin(),
                                   entry.occurrence_location.end());
    }
  }
}

}  // namespace zn

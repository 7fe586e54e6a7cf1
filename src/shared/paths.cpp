/*
 * Splits path texts by hand into their last component and its extension. Both extension rules
 * first cut the text down with base_name, so a dot inside a directory name never yields an
 * extension.
 */
#include "shared/paths.hpp"

namespace zn {

std::string_view base_name(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view path_extension(std::string_view path) {
  const std::string_view name = base_name(path);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
  return name.substr(dot);
}

std::string_view path_extension_after_leading_dots(std::string_view path) {
  const std::string_view name = base_name(path);
  const std::size_t first = name.find_first_not_of('.');
  if (first == std::string_view::npos) return {};
  const std::size_t dot = name.rfind('.');
  // A last dot before the first non-dot means every dot leads the name: for "..ifc", first is 2
  // and the last dot is 1, so there is no extension.
  if (dot == std::string_view::npos || dot < first) return {};
  return name.substr(dot);
}

}  // namespace zn

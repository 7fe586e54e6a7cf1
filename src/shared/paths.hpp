// Paths as the user typed them: texts, cut by hand rather than through std::filesystem, since
// a selection comes from a Windows-style field where both "/" and "\" separate components and
// a narrow path would be read in the system's code page on some platforms.
#pragma once

#include <string_view>

namespace zn {

// The last path component: the text after the last "/" or "\".
std::string_view base_name(std::string_view path);

// The extension of the last component: from its last "." to the end, when that "." is neither
// the component's first nor its last character; otherwise "" (".xlsx" and "model." have none).
// The selection checks, the settings checks and the civil routes use this rule.
std::string_view path_extension(std::string_view path);

// The extension of the last component where leading dots do not start one: from its last "."
// on, unless every "." of the component leads it (".ifc" has none, "model." has "."). The IFC
// path check and the run log (whose civil Excel blocks show no locations) use this rule.
std::string_view path_extension_after_leading_dots(std::string_view path);

}  // namespace zn

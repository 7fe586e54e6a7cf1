# Wraps the catalogue table into a C++ raw string, so that the table file is the one
# source of every code, message, location and flag.
file(READ ${IN} content)
file(WRITE ${OUT} "// Generated from error_codes.tsv; edit the table, not this file.\nR\"zncatalogue(${content})zncatalogue\"\n")

# Names every code of the table as a constant (the code with "-" as "_"), so that the
# program spells a code by a name the compiler checks: a mistyped code fails to build
# instead of recording a code the catalogue does not know.
# Only the first field of each line is kept before the text becomes a list, so that no
# message text (which may hold ";" or brackets) reaches CMake's list splitting.
string(REGEX REPLACE "\t[^\n]*" "" codes "${content}")
string(STRIP "${codes}" codes)
string(REPLACE "\n" ";" codes "${codes}")
set(constants "")
foreach(code IN LISTS codes)
  if(code STREQUAL "")
    continue()
  endif()
  if(NOT code MATCHES "^E[A-Z][0-9][0-9][0-9][0-9]-[0-9]+$")
    message(FATAL_ERROR "error_codes.tsv: \"${code}\" is not a code of the form EX0000-0")
  endif()
  string(REPLACE "-" "_" name "${code}")
  string(APPEND constants "inline constexpr std::string_view ${name} = \"${code}\";\n")
endforeach()
# Written through a copy that replaces the header only when its text changed, so that an
# edit of a message alone does not rebuild every file that names a code.
file(WRITE ${HPP}.tmp "// Generated from error_codes.tsv; edit the table, not this file.
// Every code of the error catalogue as a named constant.
#pragma once

#include <string_view>

namespace zn::error_codes {

${constants}
}  // namespace zn::error_codes
")
file(COPY_FILE ${HPP}.tmp ${HPP} ONLY_IF_DIFFERENT)
file(REMOVE ${HPP}.tmp)

// Limits and patterns shared by the checks.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace zn {

// Longest accepted model-file path, in code points.
inline constexpr std::size_t MAX_PATH = 260;
// Longest folder path, in code points, from which the program may run.
inline constexpr std::size_t MAX_OUTPUT_PATH = 225;

// \d is any Unicode decimal digit (ICU semantics).
inline constexpr std::string_view NUMERIC_REGEX = R"(^[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?$)";
inline constexpr std::string_view POSITIVE_NUMERIC_REGEX = R"(^[+]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?$)";

// The schema identifiers an IFC file may declare; the order matters (the third is checked
// differently from the first two).
inline constexpr std::array<std::string_view, 3> EXPECTED_IFC_VERSION = {"IFC2X3", "IFC4", "IFC4X3_ADD2"};

// The unit of every level of the estimation XML above the work items.
inline constexpr std::string_view UPPER_LEVEL_UNIT = "式";

// The program version written into every log.
inline constexpr std::string_view APPLICATION_VERSION = "v2.1.0";

// Whole-text matches of the two patterns above (UTF-8 text).
bool matches_numeric(std::string_view text);
bool matches_positive_numeric(std::string_view text);

}  // namespace zn

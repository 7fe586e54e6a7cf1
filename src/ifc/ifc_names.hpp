// Names that the IFC route looks for in a model: the name heads of the two quantity-set
// layouts and the property names within them.
#pragma once

#include <string_view>

namespace zn::ifc {

// A set whose name begins with this is a quantity set of the v1.3 layout.
inline constexpr std::string_view V13_SET_PREFIX = "工事工種体系";
// A set whose name begins with this is a quantity set of the v0.2 layout.
inline constexpr std::string_view V02_SET_PREFIX = "数量情報";

inline constexpr std::string_view CODE_PROPERTY = "体系コード";
inline constexpr std::string_view QUANTITY_PROPERTY = "数量";
// Spec properties of the v1.3 layout: "規格_設問_設問名称".
inline constexpr std::string_view SPEC_PROPERTY_HEAD = "規格";
inline constexpr std::string_view SPEC_PROPERTY_PREFIX = "規格_";

// Object-record keys made from a spec property's name.
inline constexpr std::string_view VALUE_KEY_SUFFIX = "_属性値";
inline constexpr std::string_view DESCRIPTION_KEY_SUFFIX = "_属性説明";

}  // namespace zn::ifc

// Column and tag vocabularies. Each list is a namespace of members that convert to their
// text wherever a column or tag name is expected, plus `members` in the list's order.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "shared/model_types.hpp"

namespace zn {

// One member of a vocabulary: its name and its text value.
struct EnumText {
  std::string_view name;
  std::string_view value;
  constexpr operator std::string_view() const { return value; }
  operator std::string() const { return std::string(value); }
  friend bool operator==(const EnumText& a, std::string_view b) { return a.value == b; }
};

// Turns a snake_case name into camelCase (UpperCamelCase with capitalize_first_letter).
std::string snake_to_camel_case(std::string_view text, bool capitalize_first_letter = false);

namespace PreprocessedCodedataColumn {
inline constexpr EnumText CODE_L0{"CODE_L0", "L0体系管理番号"};
inline constexpr EnumText NAME_L0{"NAME_L0", "L0体系名称"};
inline constexpr EnumText CODE_L1{"CODE_L1", "L1体系管理番号"};
inline constexpr EnumText NAME_L1{"NAME_L1", "L1体系名称"};
inline constexpr EnumText CODE_L2{"CODE_L2", "L2体系管理番号"};
inline constexpr EnumText NAME_L2{"NAME_L2", "L2体系名称"};
inline constexpr EnumText CODE_L3{"CODE_L3", "L3体系管理番号"};
inline constexpr EnumText NAME_L3{"NAME_L3", "L3体系名称"};
inline constexpr EnumText CODE_L4{"CODE_L4", "L4体系管理番号"};
inline constexpr EnumText NAME_L4{"NAME_L4", "L4体系名称"};
inline constexpr EnumText UNIT_FOR_ESTIMATION{"UNIT_FOR_ESTIMATION", "積算用単位"};
inline constexpr EnumText UNIT_FOR_SUMMARY{"UNIT_FOR_SUMMARY", "総括表用単位"};
inline constexpr EnumText PROPERTY{"PROPERTY", "属性"};
inline constexpr EnumText CLASSIFICATION{"CLASSIFICATION", "区分"};
inline constexpr EnumText QUESTION{"QUESTION", "設問"};
inline constexpr EnumText QUESTION_CODE{"QUESTION_CODE", "設問番号"};
inline constexpr EnumText QUESTION_NAME{"QUESTION_NAME", "設問名称"};
inline constexpr EnumText ANSWER{"ANSWER", "回答"};
inline constexpr EnumText ANSWER_CODE{"ANSWER_CODE", "回答番号"};
inline constexpr EnumText ANSWER_NAME{"ANSWER_NAME", "回答名称"};
inline constexpr EnumText ANSWER_UNIT{"ANSWER_UNIT", "回答単位"};
inline constexpr EnumText CONTINUOUS_CODE{"CONTINUOUS_CODE", "連続体系管理番号"};
inline constexpr EnumText CONTINUOUS_NAME{"CONTINUOUS_NAME", "連続体系名称"};
inline constexpr std::array<EnumText, 23> members = {
    CODE_L0, NAME_L0, CODE_L1, NAME_L1, CODE_L2, NAME_L2, CODE_L3, NAME_L3,
    CODE_L4, NAME_L4, UNIT_FOR_ESTIMATION, UNIT_FOR_SUMMARY, PROPERTY, CLASSIFICATION,
    QUESTION, QUESTION_CODE, QUESTION_NAME, ANSWER, ANSWER_CODE, ANSWER_NAME, ANSWER_UNIT,
    CONTINUOUS_CODE, CONTINUOUS_NAME};
// The five management-number columns and the five name columns, level by level.
inline constexpr std::array<EnumText, 5> CODES = {CODE_L0, CODE_L1, CODE_L2, CODE_L3, CODE_L4};
inline constexpr std::array<EnumText, 5> NAMES = {NAME_L0, NAME_L1, NAME_L2, NAME_L3, NAME_L4};
}  // namespace PreprocessedCodedataColumn

namespace IfcObjectColumn {
inline constexpr EnumText ERROR_CODE{"ERROR_CODE", "エラーコード"};
inline constexpr EnumText FILE_NAME{"FILE_NAME", "ファイル名"};
inline constexpr EnumText STRUCTURE_NAME{"STRUCTURE_NAME", "構造物名"};
inline constexpr EnumText CLASS_NAME{"CLASS_NAME", "IFCエンティティ"};
inline constexpr EnumText GUID{"GUID", "GUID"};
inline constexpr EnumText OBJECT_NAME{"OBJECT_NAME", "オブジェクト名"};
inline constexpr EnumText OBJECT_TYPE{"OBJECT_TYPE", "オブジェクト分類"};
inline constexpr EnumText PROPERTY_SET_NAME{"PROPERTY_SET_NAME", "属性セット名"};
inline constexpr EnumText CODE_NOMINAL_VALUE{"CODE_NOMINAL_VALUE", "体系コード_属性値"};
inline constexpr EnumText CODE_DESCRIPTION{"CODE_DESCRIPTION", "体系コード_属性説明"};
inline constexpr EnumText QUANTITY_NOMINAL_VALUE{"QUANTITY_NOMINAL_VALUE", "数量_属性値"};
inline constexpr EnumText QUANTITY_UNIT{"QUANTITY_UNIT", "数量_属性単位"};
inline constexpr EnumText QUANTITY_DESCRIPTION{"QUANTITY_DESCRIPTION", "数量_属性説明"};
inline constexpr std::array<EnumText, 13> members = {
    ERROR_CODE, FILE_NAME, STRUCTURE_NAME, CLASS_NAME, GUID, OBJECT_NAME, OBJECT_TYPE,
    PROPERTY_SET_NAME, CODE_NOMINAL_VALUE, CODE_DESCRIPTION, QUANTITY_NOMINAL_VALUE,
    QUANTITY_UNIT, QUANTITY_DESCRIPTION};
}  // namespace IfcObjectColumn

namespace DesignCrossSectType {
inline constexpr EnumText AREA{"AREA", "area"};
inline constexpr EnumText SLOPE{"SLOPE", "slope"};
inline constexpr std::array<EnumText, 2> members = {AREA, SLOPE};
}  // namespace DesignCrossSectType

// A vocabulary whose values are the member names by the UpperCamelCase rule.
template <std::size_t N>
class UpperCamelCaseEnum {
 public:
  explicit UpperCamelCaseEnum(const std::array<std::string_view, N>& names) {
    for (std::size_t i = 0; i < N; ++i) {
      values_[i] = snake_to_camel_case(names[i], true);
      members_[i] = EnumText{names[i], values_[i]};
    }
  }
  const std::array<EnumText, N>& members() const { return members_; }
  const EnumText& operator[](std::size_t i) const { return members_[i]; }

 private:
  std::array<std::string, N> values_;
  std::array<EnumText, N> members_;
};

// Civil column names, in member order (which differs from the civil table's column order).
namespace DFCivilColumn {
enum Member : std::size_t {
  PROJECT_NAME, CROSS_SECT_STA, CROSS_SECT_NAME, SIDE, ACCOUNTING_LENGTH, LENGTH_AREA, CODE_CRITERION,
  CODE_L0, CODE_L1, CODE_L2, CODE_L3, CODE_L4, CODE_ANSWER,
  NAME_L0, NAME_L1, NAME_L2, NAME_L3, NAME_L4, QUESTION_ANSWER, ERROR_CODE, COUNT
};
// The vocabulary itself; DFCivilColumn::value(CODE_L0) is "CodeL0".
const UpperCamelCaseEnum<COUNT>& vocabulary();
inline const EnumText& value(Member m) { return vocabulary()[m]; }
}  // namespace DFCivilColumn

// The model types the window offers and the run dispatches on, their texts read from the
// model-type table.
namespace BimCimModelType {
inline constexpr EnumText IFC{"IFC", model_type(ModelTypeId::IFC).text};
inline constexpr EnumText XML{"XML", model_type(ModelTypeId::XML).text};
inline constexpr EnumText EXCEL{"EXCEL", model_type(ModelTypeId::EXCEL).text};
inline constexpr std::array<EnumText, 3> members = {IFC, XML, EXCEL};
static_assert(members.size() == MODEL_TYPES.size(), "one member per row of the model-type table");
}  // namespace BimCimModelType

namespace EstimationXmlHeaderTagName {
inline constexpr EnumText PARENT{"PARENT", "鏡ブロック"};
inline constexpr EnumText FILE_NAME{"FILE_NAME", "ファイル名"};
inline constexpr EnumText PROJECT_NAME{"PROJECT_NAME", "工事名"};
inline constexpr EnumText L0_NAME{"L0_NAME", "事業区分"};
inline constexpr EnumText L1_NAME{"L1_NAME", "工事区分"};
inline constexpr EnumText APPLICABLE_DATE{"APPLICABLE_DATE", "適用年月日"};
inline constexpr std::array<EnumText, 6> members = {PARENT, FILE_NAME, PROJECT_NAME, L0_NAME, L1_NAME,
                                                    APPLICABLE_DATE};
}  // namespace EstimationXmlHeaderTagName

namespace EstimationXmlBodyTagName {
inline constexpr EnumText PARENT{"PARENT", "体系ブロック"};
inline constexpr EnumText SYSTEM{"SYSTEM", "体系"};
inline constexpr EnumText LEVEL{"LEVEL", "レベル"};
inline constexpr EnumText NUMBER{"NUMBER", "番号"};
inline constexpr EnumText SYSTEM_CODE{"SYSTEM_CODE", "体系コード"};
inline constexpr EnumText SYSTEM_NAME{"SYSTEM_NAME", "名称"};
inline constexpr EnumText UNIT{"UNIT", "単位"};
inline constexpr EnumText QUANTITY{"QUANTITY", "数量"};
inline constexpr EnumText CONDITION{"CONDITION", "条件"};
inline constexpr EnumText QUESTION{"QUESTION", "設問"};
inline constexpr EnumText ANSWER{"ANSWER", "回答"};
inline constexpr EnumText RECORD{"RECORD", "調書"};
inline constexpr EnumText ROW{"ROW", "行"};
inline constexpr std::array<EnumText, 13> members = {PARENT, SYSTEM, LEVEL, NUMBER, SYSTEM_CODE, SYSTEM_NAME,
                                                     UNIT, QUANTITY, CONDITION, QUESTION, ANSWER, RECORD, ROW};
}  // namespace EstimationXmlBodyTagName

// The root element of the estimation XML.
inline constexpr std::string_view ESTIMATION_XML_ROOT = "ROOT";

// Attributes of the estimation XML's 条件, 設問 and 回答 elements, of the civil level-4 数量
// (計) and of 調書 (様式).
namespace EstimationXmlAttributeName {
inline constexpr EnumText PROPERTY{"PROPERTY", "属性"};
inline constexpr EnumText CLASSIFICATION{"CLASSIFICATION", "区分"};
inline constexpr EnumText NUMBER{"NUMBER", "番号"};
inline constexpr EnumText NAME{"NAME", "名称"};
inline constexpr EnumText UNIT{"UNIT", "単位"};
inline constexpr EnumText TOTAL{"TOTAL", "計"};
inline constexpr EnumText FORM{"FORM", "様式"};
inline constexpr std::array<EnumText, 7> members = {PROPERTY, CLASSIFICATION, NUMBER, NAME, UNIT, TOTAL, FORM};
}  // namespace EstimationXmlAttributeName

// Attributes of a record sheet's 行, in their order.
namespace RowAttributeName {
inline constexpr EnumText SECTION_NUMBER{"SECTION_NUMBER", "工区番号"};
inline constexpr EnumText STATION{"STATION", "測点"};
inline constexpr EnumText SECTION_LENGTH{"SECTION_LENGTH", "区間長"};
inline constexpr EnumText WIDTH_AREA{"WIDTH_AREA", "幅面積"};
inline constexpr EnumText POSITION{"POSITION", "横断位置"};
inline constexpr EnumText QUANTITY{"QUANTITY", "数量"};
inline constexpr std::array<EnumText, 6> members = {SECTION_NUMBER, STATION, SECTION_LENGTH,
                                                    WIDTH_AREA, POSITION, QUANTITY};
}  // namespace RowAttributeName

// Keys of the IFC quantity record, in their order.
namespace IfcQuantityColumn {
inline constexpr EnumText QUANTITY{"QUANTITY", "数量"};
inline constexpr EnumText STRUCTURE_NAME{"STRUCTURE_NAME", "構造物名"};
inline constexpr EnumText CONTINUOUS_CODE{"CONTINUOUS_CODE", "連続体系管理番号"};
inline constexpr EnumText SPEC{"SPEC", "規格"};
inline constexpr EnumText PROCESSED_SPEC{"PROCESSED_SPEC", "処理_規格"};
inline constexpr std::array<EnumText, 5> members = {QUANTITY, STRUCTURE_NAME, CONTINUOUS_CODE, SPEC, PROCESSED_SPEC};
}  // namespace IfcQuantityColumn

}  // namespace zn

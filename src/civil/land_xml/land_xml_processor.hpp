// The processor of one J-LandXML file: open_file checks the path, parses the file and checks
// its structure; convert reads every quantity surface of the one Alignment into DF_CIVIL,
// checks the values against the tree code, and builds the estimation XML when no fault was
// recorded.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "civil/civil_file_processor.hpp"
#include "civil/civil_rows.hpp"

struct _xmlNode;

namespace zn {

namespace land_xml {
class Document;
}

// What the extraction returns: DF_CIVIL (not yet sorted or named) and the L0 and L1 codes met.
struct LandXmlConversion {
  Table df_civil;
  std::set<std::string> l0_codes;
  std::set<std::string> l1_codes;
};

class XmlFileProcessor : public CivilFileProcessor {
 public:
  static constexpr std::string_view NAMESPACE = "http://www.landxml.org/schema/LandXML-1.2";
  // The names of the quantity surfaces of each kind; letter case counts.
  static constexpr std::array<std::string_view, 2> AREA = {"areaFill", "areaCut"};
  static constexpr std::array<std::string_view, 2> SLOPE = {"SlopeFill", "SlopeCut"};

  XmlFileProcessor(std::string code_version, std::string input_path, const CodedataTable& df_cwts,
                   DICT_ERROR& error_dict);
  XmlFileProcessor(std::string, std::string, const CodedataTable&&, DICT_ERROR&) = delete;
  ~XmlFileProcessor() override;

  // Throws JLandXMLError with the first fault's code, already recorded (path faults under the
  // empty file name). A file the XML parser cannot read throws land_xml::ParseError instead:
  // that is no fault of the catalogue.
  void open_file() override;
  // The table, and the estimation XML when the register is still empty afterwards.
  CivilConvertResult convert() override;

  // The register key of the model: the final component of input_path.
  std::string file_name() const;

  // ---- the steps, public so that each can be driven on its own ----

  std::optional<std::string> _check_input_path() const;
  // Needs the parsed document (open_file).
  std::optional<std::string> _check_xml() const;
  std::optional<std::string> _error_check_after_conversion(const std::set<std::string>& l0_codes) const;

  // Records the code once under file_name() and appends it to error_codes.
  void _handle_error(const std::string& code);

  LandXmlConversion _convert_from_land_xml_to_df();
  civil::FeatureData _get_feature_data(const _xmlNode* feature) const;
  // `kind` is a DesignCrossSectType value ("area" or "slope").
  static std::optional<std::string> _check_design_cross_sect_surf(std::string_view kind, std::string_view area);
  // Records every fault through _handle_error; returns the data with blanks filled in and the
  // code-fault flag (one of the five codes or an answer unset or missing).
  std::pair<civil::FeatureData, bool> _check_feature_data(civil::FeatureData data, std::string_view kind);
  static std::optional<std::string> _check_property_data(const civil::FeatureValue& value, std::string_view prefix);
  static std::pair<std::optional<std::string>, std::optional<std::string>> _check_cross_sect_properties(
      const std::optional<std::string>& name, const std::optional<std::string>& sta, std::string_view prefix);
  static civil::FeatureData _replace_unset_and_none_with_empty_string(civil::FeatureData data);

  // The codes of the row being built.
  std::vector<std::string> error_codes;

 private:
  // Keys of the tree code's rows, built on first use.
  struct TreeCodeKeys {
    std::unordered_set<std::string> with_answer;  // five codes and 回答番号
    std::unordered_set<std::string> items;        // five codes
  };
  const TreeCodeKeys& tree_code_keys();
  void check_against_tree_code(const civil::FeatureData& data);

  std::unique_ptr<land_xml::Document> document_;
  const _xmlNode* root_ = nullptr;
  std::vector<const _xmlNode*> project_elements_;
  std::unique_ptr<TreeCodeKeys> keys_;
};

}  // namespace zn

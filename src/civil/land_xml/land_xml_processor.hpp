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
#include "civil/civil_table.hpp"

struct _xmlNode;

namespace zn {

namespace land_xml {
class Document;
struct Outline;
struct PropertyRecord;
}

// What the extraction returns: DF_CIVIL (not yet sorted or named) and the L0 and L1 codes met.
struct LandXmlConversion {
  civil::CivilTable df_civil;
  std::set<std::string> l0_codes;
  std::set<std::string> l1_codes;
};

class XmlFileProcessor : public CivilFileProcessor {
 public:
  static constexpr std::string_view NAMESPACE = "http://www.landxml.org/schema/LandXML-1.2";
  // The names of the quantity surfaces of each kind; letter case counts.
  static constexpr std::array<std::string_view, 2> AREA = {"areaFill", "areaCut"};
  static constexpr std::array<std::string_view, 2> SLOPE = {"SlopeFill", "SlopeCut"};

  // How open_file reads the file. STREAMED reads it in one pass with no element tree (a file
  // with a DOCTYPE, whose entities the tree puts in place, is still read with the tree); TREE
  // always parses it into an element tree first. Both give the same rows, faults and failures.
  enum class Reading { STREAMED, TREE };

  XmlFileProcessor(std::string code_version, std::string input_path, const CodedataTable& df_cwts,
                   DICT_ERROR& error_dict, Reading reading = Reading::STREAMED);
  XmlFileProcessor(std::string, std::string, const CodedataTable&&, DICT_ERROR&, Reading = Reading::STREAMED) = delete;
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
  // Needs the file read (open_file).
  std::optional<std::string> _check_xml() const;
  std::optional<std::string> _error_check_after_conversion(const std::set<std::string>& l0_codes) const;

  // Records the code once under file_name() and appends it to error_codes.
  void _handle_error(const std::string& code);

  LandXmlConversion _convert_from_land_xml_to_df();
  civil::FeatureData _get_feature_data(const _xmlNode* feature) const;
  // The same, of a Feature's Properties as the streamed reader hands them over.
  static civil::FeatureData _get_feature_data(const std::vector<land_xml::PropertyRecord>& properties);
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

  // What one cross-section gathers while its surfaces are converted.
  struct CrossSectState {
    std::optional<std::string> name, sta;
    bool name_counted = false, sta_counted = false;
    // The codes of its name and station, worked out at its first surface.
    std::optional<std::pair<std::optional<std::string>, std::optional<std::string>>> name_and_sta_codes;
    std::set<std::string> accounting_lengths;
    std::size_t first_row = 0;  // its first row in the table
  };
  // What a finished CrossSect leaves for the comparison of CrossSects that share a name: its
  // name, station, its one accounting length (none when it has none or several) and its rows.
  struct CrossSectRows {
    std::optional<std::string> name, sta, length;
    std::size_t first_row, end_row;
  };
  std::vector<CrossSectRows> cross_sects_;
  // Records a fault of the extraction: into the register, or, while the file is streamed in
  // open_file, into the list that _convert_from_land_xml_to_df records (in the same order) once
  // the whole file has been read and checked.
  void record(const std::string& code);
  // The row of one quantity surface whose one unnamed Feature gave `raw`, with its faults.
  void convert_surface(std::string_view kind, const std::string& area, const std::string& side,
                       civil::FeatureData raw, CrossSectState& cross_sect, LandXmlConversion& out,
                       civil::CivilTable& rows, const std::optional<std::string>& project_name);
  // The end of a cross-section, whose rows end before `end_row`: its accounting lengths must
  // agree.
  void finish_cross_sect(const CrossSectState& cross_sect, std::size_t end_row);
  LandXmlConversion convert_tree();
  LandXmlConversion convert_streamed();
  void check_shared_names(civil::CivilTable& rows);

  // What open_file kept of a streamed file: the structure, and the rows and faults of every
  // quantity surface, ready for _convert_from_land_xml_to_df.
  struct Streamed;
  class StreamSink;
  Reading reading_;
  std::unique_ptr<Streamed> streamed_;
  std::vector<std::string>* deferred_ = nullptr;

  std::unique_ptr<land_xml::Document> document_;
  const _xmlNode* root_ = nullptr;
  std::vector<const _xmlNode*> project_elements_;
  std::unique_ptr<TreeCodeKeys> keys_;
};

}  // namespace zn

#include "civil/land_xml/land_xml_processor.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <unordered_map>

#include "civil/civil_totals.hpp"
#include "civil/land_xml/land_xml_document.hpp"
#include "civil/land_xml/land_xml_stream.hpp"
#include "shared/const.hpp"
#include "shared/decimal.hpp"
#include "shared/enum.hpp"
#include "shared/error_codes.hpp"
#include "shared/error_register.hpp"
#include "shared/paths.hpp"
#include "shared/util.hpp"

namespace zn {

static_assert(XmlFileProcessor::NAMESPACE == land_xml::NAMESPACE);

namespace {

using civil::FeatureData;
using civil::FeatureValue;

constexpr std::string_view QUANTITY_DESC = "数量";
constexpr std::string_view APPLICATION_CRITERION = "applicationCriterion";
constexpr std::string_view PROFILE_MARK = "MlitLandXml";
// The length of "MlitLandXmlVer.", which stands before the version number.
constexpr std::size_t VERSION_PREFIX_CODE_POINTS = 15;
constexpr double MIN_VERSION = 1.8;
constexpr std::string_view ITEM_ANSWER = "itemAnswer";

// The one-value fields of FeatureData: their Property labels and members, in checking order.
constexpr std::size_t LENGTH = 0, ACCOUNTING_LENGTH = 1, CODE_CRITERION = 2, FIRST_CODE = 3;
constexpr std::array<std::string_view, 8> LABELS = {"length", "accountingLength", "codeCriterion", "codeL0",
                                                    "codeL1", "codeL2",           "codeL3",        "codeL4"};
constexpr std::array<FeatureValue FeatureData::*, 8> FIELDS = {
    &FeatureData::length, &FeatureData::accountingLength, &FeatureData::codeCriterion, &FeatureData::codeL0,
    &FeatureData::codeL1, &FeatureData::codeL2,           &FeatureData::codeL3,        &FeatureData::codeL4};

const civil::FeatureDataWithErrorCode& error_code_prefixes() {
  static const civil::FeatureDataWithErrorCode prefixes{"EE3300", "EE3301", "EE3302", "EE3303", "EE3304",
                                                        "EE3305", "EE3306", "EE3307", "EE3308"};
  return prefixes;
}
constexpr std::array<std::string civil::FeatureDataWithErrorCode::*, 8> PREFIXES = {
    &civil::FeatureDataWithErrorCode::length, &civil::FeatureDataWithErrorCode::accountingLength,
    &civil::FeatureDataWithErrorCode::codeCriterion, &civil::FeatureDataWithErrorCode::codeL0,
    &civil::FeatureDataWithErrorCode::codeL1, &civil::FeatureDataWithErrorCode::codeL2,
    &civil::FeatureDataWithErrorCode::codeL3, &civil::FeatureDataWithErrorCode::codeL4};

// The number test of the quantity, length and station checks: is_float's grammar without the
// words for infinity and not-a-number, which would be summed into "Infinity" or "NaN" and
// reported as a total. Decimal::parse reads exactly that grammar, so a text that passes is
// later read the way it was checked.
std::optional<Decimal> read_number(std::string_view text) {
  if (!is_float(text)) return std::nullopt;
  return Decimal::parse(text);
}

// Below zero, so that -0 and -0.0 pass.
bool below_zero(const Decimal& d) {
  if (!d.negative()) return false;
  for (char c : d.to_string()) {
    if (c == 'E') break;
    if (c >= '1' && c <= '9') return true;
  }
  return false;
}

// The version check of the applicationCriterion value. A text that reads as not-a-number is
// unreadable as a version, so it fails although nan is not below the minimum.
bool version_below_minimum(std::string_view value) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < VERSION_PREFIX_CODE_POINTS && i < value.size(); ++k) decode_utf8(value, i);
  const std::string_view rest = value.substr(i);
  if (!is_float(rest)) return true;
  if (const auto number = Decimal::parse(rest)) {
    const std::string text = number->to_string();
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // Out of range: a huge exponent is above the minimum, a tiny one below it.
    if (ec == std::errc::result_out_of_range) return number->negative() || number->exponent() < 0;
    return ec != std::errc() || v < MIN_VERSION;
  }
  // One of the words, with an optional sign.
  std::string_view word = trim(rest);
  const bool negative = word.front() == '-';
  if (word.front() == '+' || word.front() == '-') word.remove_prefix(1);
  return iequals_ascii(word, "nan") || negative;
}

// One "," between every two texts, empty ones included: an itemAnswer written without a
// value is an answer of its own, so ["", "", "a"] gives ",,a".
std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) out += ',';
    out += texts[i];
  }
  return out;
}

// Length-prefixed so that no two lists of texts give the same key.
void append_key(std::string& key, std::string_view text) {
  key += std::to_string(text.size());
  key += ':';
  key += text;
}

const std::string& text_of(const FeatureValue& v) {
  static const std::string empty;
  const std::string* s = std::get_if<std::string>(&v);
  return s != nullptr ? *s : empty;
}

// Every CrossSect of every alignment, in document order.
std::vector<const xmlNode*> alignment_cross_sects(const xmlNode* root) {
  std::vector<const xmlNode*> cross_sects;
  for (const xmlNode* alignments : land_xml::children(root, "Alignments"))
    for (const xmlNode* alignment : land_xml::children(alignments, "Alignment"))
      for (const xmlNode* group : land_xml::children(alignment, "CrossSects"))
        for (const xmlNode* cs : land_xml::children(group, "CrossSect")) cross_sects.push_back(cs);
  return cross_sects;
}

// The kind of a quantity surface of that name (area or slope), or "" for a name of none.
std::string_view kind_of_surface_name(const std::optional<std::string>& name) {
  if (!name) return {};
  constexpr auto& area = XmlFileProcessor::AREA;
  constexpr auto& slope = XmlFileProcessor::SLOPE;
  if (std::find(area.begin(), area.end(), *name) != area.end()) return DesignCrossSectType::AREA.value;
  if (std::find(slope.begin(), slope.end(), *name) != slope.end()) return DesignCrossSectType::SLOPE.value;
  return {};
}

// The kind of a quantity surface (area or slope), or "" for a surface that is none. The name
// is read only for a surface described as a quantity.
std::string_view quantity_surface_kind(const land_xml::Document& document, const xmlNode* surf) {
  if (document.attribute(surf, "desc") != QUANTITY_DESC) return {};
  return kind_of_surface_name(document.attribute(surf, "name"));
}

// The code of the applicationCriterion value's faults, if any.
std::optional<std::string> criterion_fault(const std::optional<std::string>& value) {
  if (!value) return std::string(error_codes::EE3003_1);
  if (value->find(PROFILE_MARK) == std::string::npos) return std::string(error_codes::EE3003_2);
  if (version_below_minimum(*value)) return std::string(error_codes::EE3003_3);
  return std::nullopt;
}

// Appends the civil row of one quantity surface; the names and the question-answer text are
// filled in later, from the tree code.
void add_civil_row(civil::CivilTable& table, const std::optional<std::string>& project_name,
                   const std::optional<std::string>& cs_name, const std::optional<std::string>& cs_sta,
                   std::string_view side, std::string_view length_area, const FeatureData& data,
                   std::string_view code_answer, std::string_view error_code) {
  using Col = DFCivilColumn::Member;
  const std::size_t r = table.add_row();
  auto set = [&](Col c, std::string_view v) { table.set(r, civil::CivilTable::column(c), v); };
  auto set_optional = [&](Col c, const std::optional<std::string>& v) {
    if (v) set(c, *v);
  };
  set_optional(Col::PROJECT_NAME, project_name);
  set_optional(Col::CROSS_SECT_NAME, cs_name);
  set_optional(Col::CROSS_SECT_STA, cs_sta);
  set(Col::SIDE, side);
  set(Col::LENGTH_AREA, length_area);
  set(Col::ACCOUNTING_LENGTH, text_of(data.accountingLength));
  set(Col::CODE_CRITERION, text_of(data.codeCriterion));
  set(Col::CODE_L0, text_of(data.codeL0));
  set(Col::CODE_L1, text_of(data.codeL1));
  set(Col::CODE_L2, text_of(data.codeL2));
  set(Col::CODE_L3, text_of(data.codeL3));
  set(Col::CODE_L4, text_of(data.codeL4));
  set(Col::CODE_ANSWER, code_answer);
  for (Col c : {Col::NAME_L0, Col::NAME_L1, Col::NAME_L2, Col::NAME_L3, Col::NAME_L4, Col::QUESTION_ANSWER})
    set(c, std::string_view());
  set(Col::ERROR_CODE, error_code);
}

}  // namespace

struct XmlFileProcessor::Streamed {
  land_xml::Outline outline;
  // The rows without their project name (the Project may come after the cross-sections),
  // and the L0 and L1 codes met.
  civil::CivilTable rows;
  LandXmlConversion codes;
  // The extraction's faults in the order they were found, recorded once the file is known good.
  std::vector<std::string> faults;
  bool found = false;
};

// Converts each quantity surface as the streamed reader hands it over, exactly as the walk of
// the element tree converts it.
class XmlFileProcessor::StreamSink : public land_xml::CrossSectSink {
 public:
  StreamSink(XmlFileProcessor& processor, Streamed& streamed) : p_(processor), s_(streamed) {}

  void begin_cross_sect(const std::optional<std::string>& name, const std::optional<std::string>& sta) override {
    cross_sect_ = CrossSectState{};
    cross_sect_.name = name;
    cross_sect_.sta = sta;
    cross_sect_.first_row = s_.rows.row_count();
  }

  void surface(const land_xml::SurfaceRecord& surface) override {
    p_.error_codes.clear();
    if (surface.desc != QUANTITY_DESC) return;
    const std::string_view kind = kind_of_surface_name(surface.name);
    if (kind.empty()) return;
    if (surface.unnamed_features >= 2) {
      p_.record(std::string(error_codes::EE3200_1));
      return;
    }
    if (surface.unnamed_features == 0) return;
    s_.found = true;
    const std::string area = surface.area.value_or("");
    if (auto code = _check_design_cross_sect_surf(kind, area)) p_._handle_error(*code);
    p_.convert_surface(kind, area, surface.side.value_or(""), _get_feature_data(surface.properties), cross_sect_,
                       s_.codes, s_.rows, std::nullopt);
  }

  void end_cross_sect() override { p_.finish_cross_sect(cross_sect_, s_.rows.row_count()); }

 private:
  XmlFileProcessor& p_;
  Streamed& s_;
  CrossSectState cross_sect_;
};

XmlFileProcessor::XmlFileProcessor(std::string code_version, std::string input_path, const CodedataTable& df_cwts,
                                   DICT_ERROR& error_dict, Reading reading)
    : CivilFileProcessor(std::move(code_version), std::move(input_path), df_cwts, error_dict), reading_(reading) {}

XmlFileProcessor::~XmlFileProcessor() = default;

std::string XmlFileProcessor::file_name() const {
  return std::string(base_name(input_path));
}

// ---- opening ----------------------------------------------------------------------------

void XmlFileProcessor::open_file() {
  if (auto code = _check_input_path()) {
    add_to_error_dict(error_dict_, *code, "");
    throw JLandXMLError(*code);
  }
  streamed_.reset();
  document_.reset();
  root_ = nullptr;
  project_elements_.clear();
  cross_sects_.clear();
  if (reading_ == Reading::STREAMED) {
    // The whole file is read before anything is recorded: its structure decides whether the
    // rows count at all, and a fault near its end fails the reading.
    auto streamed = std::make_unique<Streamed>();
    StreamSink sink(*this, *streamed);
    deferred_ = &streamed->faults;
    land_xml::StreamOutcome outcome;
    try {
      outcome = land_xml::read_streamed(input_path, streamed->outline, sink);
    } catch (...) {
      deferred_ = nullptr;
      throw;
    }
    deferred_ = nullptr;
    if (outcome == land_xml::StreamOutcome::READ) streamed_ = std::move(streamed);
  }
  if (!streamed_) {
    document_ = land_xml::Document::parse_file(input_path);
    root_ = document_->root();
    for (const xmlNode* p : land_xml::children(root_, "Project")) project_elements_.push_back(p);
  }
  if (auto code = _check_xml()) {
    add_to_error_dict(error_dict_, *code, file_name());
    throw JLandXMLError(*code);
  }
}

std::optional<std::string> XmlFileProcessor::_check_input_path() const {
  if (is_empty_or_whitespace(input_path)) return std::string(error_codes::EE1000_1);
  if (code_point_count(input_path) > MAX_PATH) return std::string(error_codes::EE1000_2);
  if (extract_files(input_path).size() > 1) return std::string(error_codes::EE1000_3);
  if (!iequals_ascii(path_extension(file_name()), ".xml")) return std::string(error_codes::EE1000_4);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::path(input_path), ec))
    return std::string(error_codes::EE2000_1);
  return std::nullopt;
}

std::optional<std::string> XmlFileProcessor::_check_xml() const {
  if (streamed_) {
    const land_xml::Outline& o = streamed_->outline;
    if (!o.root_in_namespace) return std::string(error_codes::EE3000_1);
    if (o.projects != 1) return std::string(error_codes::EE3001_1);
    if (o.criteria != 1) return std::string(error_codes::EE3002_1);
    if (auto code = criterion_fault(o.criterion_value)) return code;
    if (o.alignments != 1) return std::string(error_codes::EE3004_1);
    return std::nullopt;
  }
  if (document_ == nullptr) throw std::logic_error("_check_xml needs an opened J-LandXML file");
  const xmlNode* root = root_;
  if (root->ns == nullptr || root->ns->href == nullptr ||
      std::string_view(reinterpret_cast<const char*>(root->ns->href)) != NAMESPACE)
    return std::string(error_codes::EE3000_1);
  if (project_elements_.size() != 1) return std::string(error_codes::EE3001_1);

  const xmlNode* feature = land_xml::first_descendant(project_elements_.front(), "Feature");
  const xmlNode* criterion = nullptr;
  std::size_t criteria = 0;
  if (feature != nullptr) {
    for (const xmlNode* p : land_xml::children(feature, "Property")) {
      if (document_->attribute(p, "label") == APPLICATION_CRITERION) {
        if (criteria++ == 0) criterion = p;
      }
    }
  }
  if (criteria != 1) return std::string(error_codes::EE3002_1);
  if (auto code = criterion_fault(document_->attribute(criterion, "value"))) return code;

  std::size_t alignments = 0;
  for (const xmlNode* a : land_xml::children(root, "Alignments")) alignments += land_xml::children(a, "Alignment").size();
  if (alignments != 1) return std::string(error_codes::EE3004_1);
  return std::nullopt;
}

// ---- converting -------------------------------------------------------------------------

CivilConvertResult XmlFileProcessor::convert() {
  LandXmlConversion conversion = _convert_from_land_xml_to_df();
  if (auto code = _error_check_after_conversion(conversion.l0_codes)) add_to_error_dict(error_dict_, *code, file_name());
  // Everything needed from the parsed file is in the table now: the parse tree, many times
  // the file's size, is let go before the totals are built.
  project_elements_.clear();
  root_ = nullptr;
  document_.reset();
  streamed_.reset();
  if (!error_dict_.empty()) return {std::move(conversion.df_civil), std::nullopt};
  return build(std::move(conversion.df_civil), std::move(conversion.l1_codes));
}

std::optional<std::string> XmlFileProcessor::_error_check_after_conversion(
    const std::set<std::string>& l0_codes) const {
  const std::optional<std::string> name = streamed_ ? streamed_->outline.project_name
                                                   : document_->attribute(project_elements_.front(), "name");
  if (!name) return std::string(error_codes::EE3500_1);
  if (is_empty_or_whitespace(*name)) return std::string(error_codes::EE3500_2);
  const auto non_empty = std::count_if(l0_codes.begin(), l0_codes.end(), [](const std::string& c) { return !c.empty(); });
  if (non_empty > 1) return std::string(error_codes::EE3500_3);
  return std::nullopt;
}

void XmlFileProcessor::_handle_error(const std::string& code) {
  record(code);
  error_codes.push_back(code);
}

void XmlFileProcessor::record(const std::string& code) {
  if (deferred_ != nullptr) deferred_->push_back(code);
  else add_to_error_dict(error_dict_, code, file_name());
}

LandXmlConversion XmlFileProcessor::_convert_from_land_xml_to_df() {
  if (!streamed_ && document_ == nullptr) throw std::logic_error("convert needs an opened J-LandXML file");
  LandXmlConversion out = streamed_ ? convert_streamed() : convert_tree();
  check_shared_names(out.df_civil);
  return out;
}

// CrossSects that share a name are one cross-section to the totals, which keep one station
// and one accounting length per name: when their values differ, a quantity would be lost or
// measured with another length. Each such name counts once; the rows of its CrossSects are
// marked.
void XmlFileProcessor::check_shared_names(civil::CivilTable& rows) {
  struct Name {
    const std::string* station = nullptr;
    const std::string* length = nullptr;
    bool stations_differ = false, lengths_differ = false;
  };
  // Only a name that is there and not blank names a cross-section; a missing station and a
  // length that is empty or already in doubt are faults of their own and take no part.
  std::unordered_map<std::string_view, Name> names;
  auto note = [](const std::optional<std::string>& value, const std::string*& first, bool& differ) {
    if (!value) return;
    if (!first) first = &*value;
    else if (*first != *value) differ = true;
  };
  for (const CrossSectRows& c : cross_sects_) {
    if (!c.name || is_empty_or_whitespace(*c.name)) continue;
    Name& n = names[*c.name];
    note(c.sta, n.station, n.stations_differ);
    note(c.length, n.length, n.lengths_differ);
  }
  std::int64_t stations = 0, lengths = 0;
  for (const auto& [name, n] : names) {
    stations += n.stations_differ;
    lengths += n.lengths_differ;
  }
  if (stations > 0) add_to_error_dict(error_dict_, std::string(error_codes::EE3403_1), file_name(), stations);
  if (lengths > 0) add_to_error_dict(error_dict_, std::string(error_codes::EE3403_2), file_name(), lengths);
  if (stations == 0 && lengths == 0) return;
  const std::size_t code_col = civil::CivilTable::column(DFCivilColumn::Member::ERROR_CODE);
  for (const CrossSectRows& c : cross_sects_) {
    if (!c.name) continue;
    const auto found = names.find(*c.name);
    if (found == names.end() || !(found->second.stations_differ || found->second.lengths_differ)) continue;
    for (std::size_t r = c.first_row; r < c.end_row; ++r) {
      std::string codes(rows.text(r, code_col));
      for (const auto& [differ, code] : {std::pair{found->second.stations_differ, error_codes::EE3403_1},
                                         std::pair{found->second.lengths_differ, error_codes::EE3403_2}}) {
        if (!differ) continue;
        if (!codes.empty()) codes += ',';
        codes += code;
      }
      rows.set(r, code_col, codes);
    }
  }
}

LandXmlConversion XmlFileProcessor::convert_streamed() {
  Streamed& s = *streamed_;
  const std::string file = file_name();
  for (const std::string& code : s.faults) add_to_error_dict(error_dict_, code, file);
  if (!s.found) add_to_error_dict(error_dict_, std::string(error_codes::EE3100_1), file);
  const std::size_t project_column = civil::CivilTable::column(DFCivilColumn::Member::PROJECT_NAME);
  const civil::CivilTable::Id project = s.outline.project_name ? s.rows.intern(*s.outline.project_name)
                                                               : civil::CivilTable::MISSING;
  for (std::size_t r = 0; r < s.rows.row_count(); ++r) s.rows.set_id(r, project_column, project);
  LandXmlConversion out;
  out.l0_codes = std::move(s.codes.l0_codes);
  out.l1_codes = std::move(s.codes.l1_codes);
  out.df_civil = std::move(s.rows);
  return out;
}

LandXmlConversion XmlFileProcessor::convert_tree() {
  cross_sects_.clear();
  const std::string file = file_name();
  LandXmlConversion out;
  civil::CivilTable rows;
  const std::optional<std::string> project_name = document_->attribute(project_elements_.front(), "name");
  bool found = false;

  for (const xmlNode* cross_sect : alignment_cross_sects(root_)) {
    CrossSectState state;
    state.first_row = rows.row_count();
    bool first_child = true;

    for (const xmlNode* surf : land_xml::children(cross_sect, "DesignCrossSectSurf")) {
      error_codes.clear();
      if (first_child) {
        state.name = document_->attribute(cross_sect, "name");
        state.sta = document_->attribute(cross_sect, "sta");
        first_child = false;
      }
      const std::string_view kind = quantity_surface_kind(*document_, surf);
      if (kind.empty()) continue;

      const xmlNode* feature = nullptr;
      std::size_t unnamed = 0;
      for (const xmlNode* f : land_xml::children(surf, "Feature")) {
        if (document_->attribute(f, "name")) continue;
        if (unnamed++ == 0) feature = f;
      }
      if (unnamed >= 2) {
        record(std::string(error_codes::EE3200_1));
        continue;
      }
      if (unnamed == 0) continue;
      found = true;

      const std::string area = document_->attribute(surf, "area").value_or("");
      const std::string side = document_->attribute(surf, "side").value_or("");
      if (auto code = _check_design_cross_sect_surf(kind, area)) _handle_error(*code);
      convert_surface(kind, area, side, _get_feature_data(feature), state, out, rows, project_name);
    }
    finish_cross_sect(state, rows.row_count());
  }

  if (!found) add_to_error_dict(error_dict_, std::string(error_codes::EE3100_1), file);
  out.df_civil = std::move(rows);
  return out;
}

void XmlFileProcessor::convert_surface(std::string_view kind, const std::string& area, const std::string& side,
                                       FeatureData raw, CrossSectState& cross_sect, LandXmlConversion& out,
                                       civil::CivilTable& rows,
                                       const std::optional<std::string>& project_name) {
  auto [data, code_fault] = _check_feature_data(std::move(raw), kind);
  if (!code_fault) check_against_tree_code(data);

  out.l0_codes.insert(text_of(data.codeL0));
  out.l1_codes.insert(text_of(data.codeL1));
  cross_sect.accounting_lengths.insert(text_of(data.accountingLength));

  if (!cross_sect.name_and_sta_codes)
    cross_sect.name_and_sta_codes = _check_cross_sect_properties(cross_sect.name, cross_sect.sta, "EE340");
  const auto& [name_code, sta_code] = *cross_sect.name_and_sta_codes;
  if (name_code) {
    error_codes.push_back(*name_code);
    if (!cross_sect.name_counted) record(*name_code);
    cross_sect.name_counted = true;
  }
  if (sta_code) {
    error_codes.push_back(*sta_code);
    if (!cross_sect.sta_counted) record(*sta_code);
    cross_sect.sta_counted = true;
  }

  std::vector<std::string> answers;
  answers.reserve(data.itemAnswer.size());
  for (const auto& a : data.itemAnswer) answers.push_back(a.value_or(""));
  std::sort(answers.begin(), answers.end());

  add_civil_row(rows, project_name, cross_sect.name, cross_sect.sta, side,
                kind == DesignCrossSectType::AREA.value ? area : text_of(data.length), data, joined(answers),
                joined(error_codes));
}

void XmlFileProcessor::finish_cross_sect(const CrossSectState& cross_sect, std::size_t end_row) {
  std::optional<std::string> length;
  std::size_t distinct = 0;
  for (const std::string& l : cross_sect.accounting_lengths) {
    if (l.empty()) continue;
    ++distinct;
    length = l;
  }
  if (distinct >= 2) record(std::string(error_codes::EE3402_1));
  // A CrossSect whose own lengths differ is reported above and compared with no other.
  if (distinct >= 2) length.reset();
  if (end_row > cross_sect.first_row)
    cross_sects_.push_back({cross_sect.name, cross_sect.sta, std::move(length), cross_sect.first_row, end_row});
}

FeatureData XmlFileProcessor::_get_feature_data(const _xmlNode* feature) const {
  // The element tree's Properties read as the streamed reader records them, so that both
  // readers pick the values by one rule.
  std::vector<land_xml::PropertyRecord> properties;
  for (const xmlNode* property : land_xml::children(feature, "Property"))
    properties.push_back({document_->attribute(property, "label"), document_->attribute(property, "value")});
  return _get_feature_data(properties);
}

FeatureData XmlFileProcessor::_get_feature_data(const std::vector<land_xml::PropertyRecord>& properties) {
  FeatureData data;
  std::array<bool, LABELS.size()> seen{}, repeated{};
  for (const land_xml::PropertyRecord& property : properties) {
    if (!property.label) continue;
    if (*property.label == ITEM_ANSWER) {
      data.itemAnswer.push_back(property.value);
      continue;
    }
    const auto it = std::find(LABELS.begin(), LABELS.end(), *property.label);
    if (it == LABELS.end()) continue;
    const std::size_t i = static_cast<std::size_t>(it - LABELS.begin());
    if (repeated[i]) continue;
    if (seen[i]) {
      data.*FIELDS[i] = civil::UNSET;
      repeated[i] = true;
      continue;
    }
    seen[i] = true;
    if (property.value) data.*FIELDS[i] = *property.value;
    else data.*FIELDS[i] = civil::Missing{};
  }
  return data;
}

std::optional<std::string> XmlFileProcessor::_check_design_cross_sect_surf(std::string_view kind,
                                                                           std::string_view area) {
  if (kind != DesignCrossSectType::AREA.value) return std::nullopt;
  if (area.empty()) return std::string(error_codes::EE3201_1);
  const auto number = read_number(area);
  if (!number || !civil::is_total_quantity(*number)) return std::string(error_codes::EE3201_2);
  if (below_zero(*number)) return std::string(error_codes::EE3201_3);
  return std::nullopt;
}

std::pair<FeatureData, bool> XmlFileProcessor::_check_feature_data(FeatureData data, std::string_view kind) {
  const civil::FeatureDataWithErrorCode& prefixes = error_code_prefixes();
  bool code_fault = false;
  for (std::size_t i = 0; i < FIELDS.size(); ++i) {
    if (i == LENGTH && kind != DesignCrossSectType::SLOPE.value) continue;
    const std::string& prefix = prefixes.*PREFIXES[i];
    const FeatureValue& value = data.*FIELDS[i];
    if (auto code = _check_property_data(value, prefix)) {
      _handle_error(*code);
      if (i >= FIRST_CODE) code_fault = true;
      continue;
    }
    const std::string& text = std::get<std::string>(value);
    if (i == LENGTH || i == ACCOUNTING_LENGTH) {
      const auto number = read_number(text);
      // A length is totalled, so it must also fit what the totals can round.
      if (!number || (i == LENGTH && !civil::is_total_quantity(*number))) _handle_error(prefix + "-3");
      else if (below_zero(*number)) _handle_error(prefix + "-4");
    } else if (i == CODE_CRITERION && text != code_version) {
      _handle_error(prefix + "-3");
    }
  }
  if (std::any_of(data.itemAnswer.begin(), data.itemAnswer.end(), [](const auto& a) { return !a.has_value(); })) {
    _handle_error(prefixes.itemAnswer + "-1");
    code_fault = true;
  }
  return {_replace_unset_and_none_with_empty_string(std::move(data)), code_fault};
}

std::optional<std::string> XmlFileProcessor::_check_property_data(const FeatureValue& value, std::string_view prefix) {
  if (std::holds_alternative<civil::Unset>(value)) return std::string(prefix) + "-1";
  if (std::holds_alternative<civil::Missing>(value)) return std::string(prefix) + "-2";
  return std::nullopt;
}

std::pair<std::optional<std::string>, std::optional<std::string>> XmlFileProcessor::_check_cross_sect_properties(
    const std::optional<std::string>& name, const std::optional<std::string>& sta, std::string_view prefix) {
  std::optional<std::string> name_code, sta_code;
  if (!name) name_code = std::string(prefix) + "0-1";
  else if (is_empty_or_whitespace(*name)) name_code = std::string(prefix) + "0-2";
  if (!sta) sta_code = std::string(prefix) + "1-1";
  else if (!read_number(*sta)) sta_code = std::string(prefix) + "1-2";
  return {name_code, sta_code};
}

FeatureData XmlFileProcessor::_replace_unset_and_none_with_empty_string(FeatureData data) {
  for (FeatureValue FeatureData::*field : FIELDS)
    if (!std::holds_alternative<std::string>(data.*field)) data.*field = std::string();
  for (auto& answer : data.itemAnswer)
    if (!answer) answer = std::string();
  return data;
}

// ---- the tree code ----------------------------------------------------------------------

const XmlFileProcessor::TreeCodeKeys& XmlFileProcessor::tree_code_keys() {
  if (keys_) return *keys_;
  keys_ = std::make_unique<TreeCodeKeys>();
  std::array<const std::vector<Cell>*, 6> columns{};
  for (std::size_t level = 0; level < PreprocessedCodedataColumn::CODES.size(); ++level) {
    const auto c = df_cwts_.find_column(PreprocessedCodedataColumn::CODES[level].value);
    if (!c) return *keys_;
    columns[level] = &df_cwts_.column(*c);
  }
  const auto answer_column = df_cwts_.find_column(PreprocessedCodedataColumn::ANSWER_CODE.value);
  if (!answer_column) return *keys_;
  columns[5] = &df_cwts_.column(*answer_column);

  // A cell that holds no text never matches.
  std::string key;
  for (std::size_t row = 0; row < df_cwts_.row_count(); ++row) {
    key.clear();
    bool codes_are_text = true;
    for (std::size_t level = 0; level < 5 && codes_are_text; ++level) {
      const std::string* s = std::get_if<std::string>(&(*columns[level])[row]);
      if (s == nullptr) codes_are_text = false;
      else append_key(key, *s);
    }
    if (!codes_are_text) continue;
    keys_->items.insert(key);
    if (const std::string* answer = std::get_if<std::string>(&(*columns[5])[row])) {
      append_key(key, *answer);
      keys_->with_answer.insert(key);
    }
  }
  return *keys_;
}

void XmlFileProcessor::check_against_tree_code(const FeatureData& data) {
  const TreeCodeKeys& keys = tree_code_keys();
  std::string item;
  for (const FeatureValue* code : {&data.codeL0, &data.codeL1, &data.codeL2, &data.codeL3, &data.codeL4})
    append_key(item, text_of(*code));
  // An item without answers is checked by its codes alone, so that an item the tree code does
  // not know is reported here rather than failing the build later.
  if (data.itemAnswer.empty()) {
    if (!keys.items.contains(item)) _handle_error(std::string(error_codes::EE3309_1));
    return;
  }
  std::string key;
  for (const auto& answer : data.itemAnswer) {
    key = item;
    append_key(key, answer.value_or(""));
    if (!keys.with_answer.contains(key)) _handle_error(std::string(error_codes::EE3309_1));
  }
}

}  // namespace zn

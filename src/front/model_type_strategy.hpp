// The per-model-type behaviour of the input-selection window: which saved path it shows, the
// label above the path field, and the file-open dialog of "参照". Free of any window toolkit:
// the dialog itself is a function the window passes in, so the strategies are testable alone.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "run/settings.hpp"
#include "shared/model_types.hpp"

namespace zn {

// What a file-open dialog is asked for: its title, its one filter, and whether several files
// may be chosen. It has no start folder of its own.
struct FileDialogRequest {
  std::string title;
  std::string filter_name;     // "IFC Files"
  std::string filter_pattern;  // "*.ifc"
  bool multiple = false;
};

// Shows the dialog and returns the chosen paths in the order the dialog gives them; none when
// the user cancels.
using FileDialogFunc = std::function<std::vector<std::string>(const FileDialogRequest&)>;

// The settings key that holds a type's saved path, and the label shown above the path field.
struct DisplayLabel {
  std::string config_key;
  std::string label;
};

class ModelTypeStrategy {
 public:
  virtual ~ModelTypeStrategy() = default;
  virtual DisplayLabel get_display_label() const = 0;
  // The chosen path text (several paths joined by ";"), or "" when the dialog was cancelled.
  virtual std::string browse_filename(const FileDialogFunc& dialog) const = 0;
  // The saved path of this type in `settings`; "" when the key is missing or not a text.
  virtual std::string get_initial_bim_cim_path(const Settings& settings) const = 0;
};

// The three types differ only in their texts and in whether several files may be chosen; each
// class names one row of the model-type table, which holds them.
class TextStrategy : public ModelTypeStrategy {
 public:
  DisplayLabel get_display_label() const override;
  std::string browse_filename(const FileDialogFunc& dialog) const override;
  std::string get_initial_bim_cim_path(const Settings& settings) const override;

 protected:
  explicit TextStrategy(const ModelType& type) : type_(type) {}

 private:
  const ModelType& type_;
};

// Several IFC files per run: the chosen paths are joined with ";".
class IFCStrategy final : public TextStrategy {
 public:
  IFCStrategy();
};

class JLandXMLStrategy final : public TextStrategy {
 public:
  JLandXMLStrategy();
};

class ExcelStrategy final : public TextStrategy {
 public:
  ExcelStrategy();
};

// A model-type text the window has no strategy for.
class NotImplementedError : public std::logic_error {
 public:
  explicit NotImplementedError(std::string_view model_type)
      : std::logic_error("no strategy for the model type \"" + std::string(model_type) + "\"") {}
};

// A new strategy for "IFC", "J-LandXML" or "Excel"; NotImplementedError for any other text.
std::unique_ptr<ModelTypeStrategy> get_strategy(std::string_view model_type);

}  // namespace zn

// zennovar-run [--codedata NAME] [--type IFC|J-LandXML|Excel] [--json] [--times] [--bcf] [MODEL ...]
//
// One conversion run without the window, in the current working folder exactly as the
// program works there (its `data` and `output` folders). The workbook is NAME, else the saved
// one when it is still in `data`, else the first; the model type is the one given, else IFC;
// the models are the MODEL arguments, else the paths the last run of that type saved, so that
// `zennovar-run` alone repeats the last run. Pre-run warnings go to standard error; message
// boxes are printed to standard output as their title line and their body.
//
// Exit status: 0 when the run ended with the success message, 1 when it ended with faults in
// the model and wrote its log, 2 when nothing was converted.
//
// --json adds a last line with the outcome; --times writes the seconds spent in each phase
// of the run to standard error as one JSON line (for benchmarks); --bcf asks a run of IFC
// models that finds faults for faults.bcfzip beside its log (as "write_bcf": true in the
// settings file does).
//
// SIGINT, SIGTERM and SIGHUP remove the temporary files of the writes in progress, print
// messages::console::INTERRUPTED to standard error and end the process by the same signal.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/interrupt_cleanup.hpp"
#include "run/run.hpp"
#include "run/settings.hpp"
#include "run/startup.hpp"
#include "shared/messages.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view USAGE =
    "usage: zennovar-run [--codedata NAME] [--type IFC|J-LandXML|Excel] [--json] [--times] [--bcf] [MODEL ...]\n";

struct Arguments {
  std::optional<std::string> codedata, type;
  bool json = false, times = false, bcf = false;
  std::vector<std::string> models;
};

std::optional<Arguments> parse(int argc, char** argv) {
  Arguments a;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options_done || arg.empty() || arg[0] != '-') a.models.emplace_back(arg);
    else if (arg == "--") options_done = true;
    else if (arg == "--json") a.json = true;
    else if (arg == "--times") a.times = true;
    else if (arg == "--bcf") a.bcf = true;
    else if (arg == "--codedata" && i + 1 < argc) a.codedata = argv[++i];
    else if (arg == "--type" && i + 1 < argc) a.type = argv[++i];
    else return std::nullopt;
  }
  if (a.type && !zn::MODEL_TYPE_TO_EXTENSION().count(*a.type)) return std::nullopt;
  return a;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out.append(i ? sep : "").append(parts[i]);
  return out;
}

void print_json(const zn::RunOutcome& outcome) {
  nlohmann::ordered_json j;
  j["status"] = static_cast<int>(outcome.status);
  std::error_code ec;
  if (outcome.output_folder && fs::is_directory(*outcome.output_folder, ec)) j["output_folder"] = *outcome.output_folder;
  else j["output_folder"] = nullptr;
  j["error_count"] = outcome.error_count;
  j["files"] = outcome.files;
  std::cout << j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << std::endl;
}

const char* phase_name(zn::RunProgress::Phase phase) {
  using P = zn::RunProgress::Phase;
  switch (phase) {
    case P::CODEDATA: return "codedata";
    case P::OPEN: return "open";
    case P::CONVERT: return "walk_and_checks";
    case P::TOTALS: return "totals";
    case P::LOG: return "log";
    case P::WORKBOOK: return "workbook";
    case P::XML: return "xml";
  }
  return "";
}

// Seconds per phase, summed over the files of the run.
class PhaseTimes {
 public:
  void enter(zn::RunProgress::Phase phase) {
    const auto now = Clock::now();
    if (current_) seconds_[phase_name(*current_)] += std::chrono::duration<double>(now - since_).count();
    current_ = phase;
    since_ = now;
  }
  void finish() {
    if (current_) enter(*current_);
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    for (const auto& [name, s] : seconds_) j[name] = std::round(s * 1000) / 1000;
    std::cerr << j.dump() << std::endl;
  }

 private:
  using Clock = std::chrono::steady_clock;
  std::optional<zn::RunProgress::Phase> current_;
  Clock::time_point since_;
  nlohmann::ordered_map<std::string, double> seconds_;
};

// A one-line progress display on a terminal, rewritten in place.
void show_progress(const zn::RunProgress& p) {
  using P = zn::RunProgress::Phase;
  namespace text = zn::messages::progress;
  namespace output_file = zn::messages::output_file;
  std::string line;
  switch (p.phase) {
    case P::CODEDATA: line = text::TERMINAL_CODEDATA; break;
    case P::OPEN: line = fmt::format(text::TERMINAL_OPEN, p.file, p.files); break;
    case P::CONVERT: line = fmt::format(text::TERMINAL_OBJECTS, p.file, p.files, p.objects_done, p.objects); break;
    case P::TOTALS: line = text::TERMINAL_TOTALS; break;
    case P::LOG: line = fmt::format(text::TERMINAL_WRITING, output_file::LOG); break;
    case P::WORKBOOK: line = fmt::format(text::TERMINAL_WRITING, output_file::WORKBOOK); break;
    case P::XML: line = fmt::format(text::TERMINAL_WRITING, output_file::XML); break;
  }
  std::cerr << "\r\033[K" << line << std::flush;
}

}  // namespace

int main(int argc, char** argv) {
  // Ctrl+C or a kill while the settings, the cache or the run's files are written leaves no
  // temporary file behind, and says so.
  zn::platform::remove_temporaries_on_interrupt(zn::messages::console::INTERRUPTED);
  const std::optional<Arguments> args = parse(argc, argv);
  if (!args) {
    std::cerr << USAGE;
    return 2;
  }
  zn::RunOutcome outcome;
  auto finish = [&](const zn::RunOutcome& o) {
    if (args->json) print_json(o);
    return static_cast<int>(o.status);
  };

  std::optional<zn::StartupState> started;
  try {
    started = zn::start_up(std::cout, zn::console_dialogue);
  } catch (const fs::filesystem_error& e) {
    std::cerr << "zennovar-run: " << e.what() << std::endl;
    return finish(outcome);
  }
  if (!started) return finish(outcome);
  zn::Settings& settings = started->settings;
  std::vector<std::string> names;
  for (const std::string& p : started->codedata_paths) names.push_back(fs::path(p).filename().string());

  zn::RunSelection selection;
  selection.codedata_name = args->codedata ? *args->codedata : names[zn::saved_codedata_index(settings, names)];
  selection.model_type = args->type.value_or(std::string(zn::BimCimModelType::IFC.value));
  if (!args->models.empty()) {
    selection.model_path_text = join(args->models, ";");
  } else {
    const auto path = settings.find(*zn::model_path_key(selection.model_type));
    if (path != settings.end() && path->is_string()) selection.model_path_text = path->get<std::string>();
  }

  zn::RunContext context;
  context.output_dir = zn::output_root();
  context.dialogue = zn::console_dialogue;
  context.post_warning = [](std::string_view warning) { std::cerr << warning << std::endl; };
  context.write_bcf = args->bcf;
  const bool terminal = ::isatty(STDERR_FILENO) == 1;
  PhaseTimes times;
  context.progress = [&](const zn::RunProgress& p) {
    if (terminal) show_progress(p);
    if (args->times) times.enter(p.phase);
  };
  outcome = zn::execute(selection, settings, context);
  if (terminal) std::cerr << "\r\033[K" << std::flush;
  if (args->times) times.finish();
  return finish(outcome);
}

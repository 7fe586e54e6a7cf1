// landxml-gen: writes a J-LandXML model of a road's earthworks that matches the tree code
// codedata-gen writes with the same rows and seed.
//
// One Alignment with cross-sections No.0, No.1, ... every 20 m; on each, area surfaces
// (areaCut, areaFill) and slope surfaces (SlopeCut, SlopeFill) on the left and the right, each
// with one unnamed Feature carrying the accounting length, the tree-code version, the five
// codes and one answer per question of its work item. Items are taken from the work types of
// the first L0 code, each answer combination in turn, spread over the tree code.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "codedata_gen.hpp"

namespace {

constexpr std::string_view USAGE =
    "usage: landxml-gen [--cross-sections N | --megabytes M] [--surfaces-per-section K] [--items N]\n"
    "                   [--codedata-rows N] [--codedata-seed S] [--code-version YYYYMM_NN] OUTPUT.xml\n"
    "  --cross-sections N        cross-sections (default 50)\n"
    "  --megabytes M             as many cross-sections as make about M megabytes instead\n"
    "  --surfaces-per-section K  quantity surfaces per cross-section (default 8)\n"
    "  --items N                 distinct work items of the model, spread over the tree code\n"
    "                            (default 12; 0 for every item the tree code offers)\n"
    "  --codedata-rows N, --codedata-seed S   the tree code to match (default 2000 rows, seed 1)\n"
    "  --code-version V          the tree-code version the model names (default 202501_01)\n";

[[noreturn]] void usage_error(std::string_view what) {
  std::cerr << "landxml-gen: " << what << "\n" << USAGE;
  std::exit(2);
}

std::size_t number_arg(int argc, char** argv, int& i) {
  if (i + 1 >= argc) usage_error(std::string(argv[i]) + " needs a value");
  const std::string v = argv[++i];
  if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos) usage_error("not a number: " + v);
  return std::stoull(v);
}

struct Item {
  std::array<std::int64_t, 5> codes{};
  std::vector<std::string> answers;  // one answer code per question
};

// The work items of L0 code 1: per work type, one item per answer index (the index taken
// modulo each question's answers), so every answer of every question occurs.
std::vector<Item> items_of(const std::vector<zn::codedata_gen::Row>& rows) {
  struct Type {
    std::array<std::int64_t, 5> codes{};
    std::vector<std::vector<std::string>> questions;  // answer codes per question
  };
  std::vector<Type> types;
  for (const auto& r : rows) {
    if (r.codes[0] != 1) break;
    if (types.empty() || types.back().codes != r.codes) types.push_back({r.codes, {}});
    if (!r.question) continue;
    auto& qs = types.back().questions;
    if (qs.size() < static_cast<std::size_t>(*r.question)) qs.resize(static_cast<std::size_t>(*r.question));
    qs[static_cast<std::size_t>(*r.question - 1)].push_back(r.answer_code);
  }
  std::vector<Item> items;
  for (const Type& t : types) {
    std::size_t combinations = 1;
    for (const auto& q : t.questions) combinations = std::max(combinations, q.size());
    for (std::size_t a = 0; a < combinations; ++a) {
      Item item{t.codes, {}};
      for (const auto& q : t.questions)
        if (!q.empty()) item.answers.push_back(q[a % q.size()]);
      items.push_back(std::move(item));
    }
  }
  return items;
}

}  // namespace

int main(int argc, char** argv) {
  zn::codedata_gen::Options codedata;
  std::size_t cross_sections = 50, megabytes = 0, per_section = 8, item_count = 12;
  std::string version = "202501_01", output;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--cross-sections") cross_sections = number_arg(argc, argv, i);
    else if (a == "--megabytes") megabytes = number_arg(argc, argv, i);
    else if (a == "--surfaces-per-section") per_section = number_arg(argc, argv, i);
    else if (a == "--items") item_count = number_arg(argc, argv, i);
    else if (a == "--codedata-rows") codedata.rows = number_arg(argc, argv, i);
    else if (a == "--codedata-seed") codedata.seed = static_cast<std::uint32_t>(number_arg(argc, argv, i));
    else if (a == "--code-version") {
      if (i + 1 >= argc) usage_error("--code-version needs a value");
      version = argv[++i];
    } else if (a == "-h" || a == "--help") {
      std::cout << USAGE;
      return 0;
    } else if (!a.empty() && a[0] == '-') usage_error("unknown option " + std::string(a));
    else if (output.empty()) output = a;
    else usage_error("more than one output path");
  }
  if (output.empty()) usage_error("no output path");
  if (per_section == 0) usage_error("--surfaces-per-section takes 1 or more");
  std::vector<Item> items = items_of(zn::codedata_gen::generate_rows(codedata));
  if (items.empty()) usage_error("the tree code has no work type");
  // A real model holds a handful of items over many cross-sections: every item's record
  // sheet lists every cross-section, so the item count shapes the estimate's size.
  if (item_count && item_count < items.size()) {
    std::vector<Item> spread;
    for (std::size_t i = 0; i < item_count; ++i) spread.push_back(items[i * items.size() / item_count]);
    items = std::move(spread);
  }

  std::FILE* f = std::fopen(output.c_str(), "wb");
  if (!f) {
    std::perror(output.c_str());
    return 1;
  }
  std::string out;
  std::uint64_t written = 0;
  auto flush = [&] {
    if (std::fwrite(out.data(), 1, out.size(), f) != out.size()) {
      std::perror(output.c_str());
      std::exit(1);
    }
    written += out.size();
    out.clear();
  };
  out +=
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<LandXML xmlns=\"http://www.landxml.org/schema/LandXML-1.2\" version=\"1.2\" date=\"2025-01-31\" "
      "time=\"10:00:00\">\n"
      "  <Units><Metric areaUnit=\"squareMeter\" linearUnit=\"meter\" volumeUnit=\"cubicMeter\" "
      "temperatureUnit=\"celsius\" pressureUnit=\"milliBars\"/></Units>\n"
      "  <Project name=\"県道12号線 道路改良工事\">\n"
      "    <Feature>\n"
      "      <Property label=\"applicationCriterion\" value=\"MlitLandXmlVer.1.8\"/>\n"
      "    </Feature>\n"
      "  </Project>\n"
      "  <Alignments>\n"
      "    <Alignment name=\"本線\" length=\"0\" staStart=\"0\">\n"
      "      <CrossSects>\n";
  static constexpr std::array<std::string_view, 4> kSurfaces = {"areaCut", "areaFill", "SlopeCut", "SlopeFill"};
  std::size_t next_item = 0;
  const std::uint64_t target = std::uint64_t{megabytes} * 1000000;
  for (std::size_t s = 0; megabytes ? written + out.size() < target : s < cross_sections; ++s) {
    out += fmt::format("        <CrossSect name=\"No.{}\" sta=\"{}\">\n", s, 20 * s);
    for (std::size_t k = 0; k < per_section; ++k) {
      const Item& item = items[next_item++ % items.size()];
      const std::string_view surface = kSurfaces[k % kSurfaces.size()];
      const std::string_view side = (k / kSurfaces.size()) % 2 ? "right" : "left";
      // Quantities vary with the section and the surface, with two decimals that round.
      const double q = 1.0 + static_cast<double>((s * 37 + k * 11) % 2000) / 20.0 + 0.05;
      const bool slope = surface[0] == 'S';
      out += fmt::format("          <DesignCrossSectSurf name=\"{}\" side=\"{}\" desc=\"数量\"", surface, side);
      if (!slope) out += fmt::format(" area=\"{:.2f}\"", q);
      out += ">\n            <Feature>\n";
      if (slope) out += fmt::format("              <Property label=\"length\" value=\"{:.2f}\"/>\n", q);
      out += "              <Property label=\"accountingLength\" value=\"20\"/>\n";
      out += fmt::format("              <Property label=\"codeCriterion\" value=\"{}\"/>\n", version);
      for (std::size_t l = 0; l < 5; ++l)
        out += fmt::format("              <Property label=\"codeL{}\" value=\"{}\"/>\n", l, item.codes[l]);
      for (const std::string& answer : item.answers)
        out += fmt::format("              <Property label=\"itemAnswer\" value=\"{}\"/>\n", answer);
      out += "            </Feature>\n          </DesignCrossSectSurf>\n";
    }
    out += "        </CrossSect>\n";
    if (out.size() > (1u << 20)) flush();
  }
  out += "      </CrossSects>\n    </Alignment>\n  </Alignments>\n</LandXML>\n";
  flush();
  if (std::fclose(f) != 0) {
    std::perror(output.c_str());
    return 1;
  }
  return 0;
}

// ifc-gen-model [OPTIONS] OUT.ifc MEGABYTES
//
// Writes a synthetic IFC4 model of about the given size: elements of several classes, each
// with a local placement and an extruded polyline profile (so that geometry lines dominate, as
// in real models), contained in storeys directly or through element assemblies, and each with
// a quantity property set. Without options every element has its own set named
// 工事工種体系_202501_01 with made-up codes (体系コード, 数量, 規格_... written with
// \X2\ escapes), groups of ten elements share one containment and every other group forms an
// element assembly.
//
// The options shape the model like the ones exported from design tools:
//
//   --per-containment N|all   elements per IfcRelContainedInSpatialStructure (default 10);
//                             0 or all: every element in one containment of the first storey,
//                             written at the end as one long line
//   --per-pset N|all          elements sharing one property set through one
//                             IfcRelDefinesByProperties (default 1); all: one set for every
//                             element, its relationship written at the end
//   --assembly-parts N        parts per IfcElementAssembly (default 10; 0: no assemblies)
//   --assembly-every K        one group of parts out of every K forms an assembly (default 2;
//                             1: every element is a part of an assembly)
//   --assemblies-uncontained  assemblies (and so their parts) stand in no spatial structure
//   --layout default|v13|v02|none
//                             default: the made-up set above; v13: sets named 工事工種体系_<version>,
//                             v02: sets named 数量情報_<version>, both filled from a generated
//                             tree code so that every set checks clean; none: no property sets
//   --codedata-rows N         rows of the generated tree code (default 100000)
//   --codedata-seed S         its seed (default 1); the matching workbook is
//                             `codedata-gen --rows N --seed S codedata_<version>.xlsx`
//   --code-version V          tree-code version in the set names (default 202501_01)
//   --question-names N        the tree code draws its questions from N different names
//                             (`codedata-gen --question-names N`; default: six common ones)
//   --work-types N            the sets use N work types that ask questions, spread over the
//                             tree code and drawn with Zipf-like weights (the k-th most used
//                             about 1/k as often as the first), as a real model uses a few
//                             hundred work types, some far more than others; 0 (default):
//                             every work type of the tree code, evenly
//
// Prints the counts of elements and bytes on stderr.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "codedata_gen.hpp"

namespace {

class Writer {
 public:
  explicit Writer(std::FILE* f) : f_(f) { buf_.reserve(1 << 20); }
  ~Writer() { flush(); }
  uint64_t next() { return ++id_; }
  uint64_t written() const { return total_ + buf_.size(); }
  // Appends "#id=" + body + ";\n" and returns id.
  uint64_t line(const std::string& body) {
    const uint64_t id = next();
    buf_ += '#';
    buf_ += std::to_string(id);
    buf_ += '=';
    buf_ += body;
    buf_ += ";\n";
    if (buf_.size() > (1 << 20)) flush();
    return id;
  }
  void raw(const std::string& s) { buf_ += s; }
  void flush() {
    std::fwrite(buf_.data(), 1, buf_.size(), f_);
    total_ += buf_.size();
    buf_.clear();
  }

 private:
  std::FILE* f_;
  std::string buf_;
  uint64_t id_ = 0;
  uint64_t total_ = 0;
};

std::string ref(uint64_t id) {
  std::string s(1, '#');
  s += std::to_string(id);
  return s;
}

// Appends ",#id" (or "#id" to an empty list).
void append_ref(std::string& list, uint64_t id) {
  if (!list.empty()) list += ',';
  list += '#';
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, id).ptr;
  list.append(buf, end);
}

// A millimetre value as a STEP real with one decimal.
std::string mm(int64_t tenths) {
  std::string s = std::to_string(tenths / 10) + "." + std::to_string(std::llabs(tenths % 10));
  if (tenths < 0 && tenths > -10) s = "-" + s;
  return s;
}

// A double as a STEP real, with all the digits it needs to read back (as design tools write
// computed quantities): 0.40500000000000003, 12., 1.5E-05.
std::string real(double v) {
  char buf[64];
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  std::string s(buf, end);
  const size_t e = s.find('e');
  std::string mant = s.substr(0, e);
  if (mant.find('.') == std::string::npos) mant += '.';
  if (e == std::string::npos) return mant;
  std::string exp = s.substr(e + 1);
  if (!exp.empty() && exp[0] == '+') exp.erase(0, 1);
  return mant + "E" + exp;
}

std::string guid(uint64_t n) {
  static const char chars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_$";
  std::string g(22, '0');
  for (int i = 21; i >= 0 && n; --i, n >>= 6) g[i] = chars[n & 63];
  return "'" + g + "'";
}

// A UTF-8 text as a quoted STEP string: printable ASCII as is (apostrophe and backslash
// doubled), every run of other characters as one \X2\ (or \X4\ beyond the BMP) escape.
std::string step_string(std::string_view utf8) {
  std::string out = "'";
  static const char hex[] = "0123456789ABCDEF";
  int open = 0;  // 0: none, 2: \X2\, 4: \X4\ open
  auto close = [&] {
    if (open) out += "\\X0\\";
    open = 0;
  };
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      close();
      if (c == '\'') out += "''";
      else if (c == '\\') out += "\\\\";
      else out += static_cast<char>(c);
      ++i;
      continue;
    }
    const int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    uint32_t cp = c & (0x7F >> len);
    for (int k = 1; k < len && i + k < utf8.size(); ++k) cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += len;
    const int want = cp > 0xFFFF ? 4 : 2;
    if (open != want) {
      close();
      out += want == 4 ? "\\X4\\" : "\\X2\\";
      open = want;
    }
    for (int shift = want * 8 - 4; shift >= 0; shift -= 4) out += hex[(cp >> shift) & 15];
  }
  close();
  return out + "'";
}

const char* kClasses[][2] = {{"IFCBEAM", ".BEAM."},     {"IFCCOLUMN", ".COLUMN."}, {"IFCWALL", ".STANDARD."},
                             {"IFCSLAB", ".FLOOR."},    {"IFCMEMBER", ".BRACE."},  {"IFCPLATE", ".SHEET."},
                             {"IFCFOOTING", ".PAD_FOOTING."}};

// 体系コード, 数量, 工事工種体系, 規格_01_材質, 規格_02_寸法
const char* kCode = "'\\X2\\4F537CFB30B330FC30C9\\X0\\'";
const char* kQuantity = "'\\X2\\657091CF\\X0\\'";
const char* kPsetName = "'\\X2\\5DE54E8B5DE57A2E4F537CFB\\X0\\_202501_01'";
const char* kSpec1 = "'\\X2\\898F683C\\X0\\_01_\\X2\\67909CEA\\X0\\'";
const char* kSpec2 = "'\\X2\\898F683C\\X0\\_02_\\X2\\5BF86CD5\\X0\\'";

enum class Layout { DEFAULT, V13, V02, NONE };

// Quantity kinds by the work type's estimation unit.
enum class UnitKind { VOLUME, AREA, LENGTH, COUNT_PIECE, COUNT_LOT };

// One work type of the tree code with its texts already quoted for the model.
struct WorkType {
  std::string code;  // '1_2_3_4_5'
  std::string name;  // the five names joined by "_"
  UnitKind unit;
  struct Answer {
    std::string code;       // 回答番号, quoted
    std::string v13_value;  // "回答_回答名称", quoted
    std::string name;       // 回答名称, quoted
  };
  struct Question {
    std::string v13_name;  // "規格_設問_設問名称", quoted
    std::string name;      // 設問名称, quoted
    std::vector<Answer> answers;
  };
  std::vector<Question> questions;
};

std::vector<WorkType> work_types(const std::vector<zn::codedata_gen::Row>& rows) {
  std::vector<WorkType> out;
  const zn::codedata_gen::Row* prev = nullptr;
  for (const auto& r : rows) {
    if (!prev || prev->codes != r.codes) {
      WorkType t;
      std::string code, name;
      for (size_t l = 0; l < 5; ++l) {
        if (l) code += '_', name += '_';
        code += std::to_string(r.codes[l]);
        name += r.names[l];
      }
      t.code = step_string(code);
      t.name = step_string(name);
      const std::string& u = r.unit_for_estimation;
      t.unit = u == "m3" ? UnitKind::VOLUME
               : u == "m2" ? UnitKind::AREA
               : u == "m"  ? UnitKind::LENGTH
               : u == "本" ? UnitKind::COUNT_PIECE
                           : UnitKind::COUNT_LOT;
      out.push_back(std::move(t));
    }
    prev = &r;
    if (!r.question || !r.answer) continue;
    WorkType& t = out.back();
    const std::string qnum = std::to_string(*r.question);
    if (t.questions.empty() || t.questions.back().name != step_string(r.question_name)) {
      WorkType::Question q;
      q.v13_name = step_string("規格_" + qnum + "_" + r.question_name);
      q.name = step_string(r.question_name);
      t.questions.push_back(std::move(q));
    }
    t.questions.back().answers.push_back({step_string(r.answer_code),
                                          step_string(std::to_string(*r.answer) + "_" + r.answer_name),
                                          step_string(r.answer_name)});
  }
  return out;
}

[[noreturn]] void usage(const char* what) {
  if (what) std::fprintf(stderr, "ifc-gen-model: %s\n", what);
  std::fprintf(stderr,
               "usage: ifc-gen-model [--per-containment N|all] [--per-pset N|all] [--assembly-parts N]\n"
               "                     [--assembly-every K] [--assemblies-uncontained]\n"
               "                     [--layout default|v13|v02|none] [--codedata-rows N] [--codedata-seed S]\n"
               "                     [--code-version YYYYMM_NN] [--question-names N] [--work-types N]\n"
               "                     OUT.ifc MEGABYTES\n");
  std::exit(2);
}

// A count; "all" (and 0 where allowed) gives 0, meaning no limit.
uint64_t count_arg(int argc, char** argv, int& i, bool all_allowed) {
  if (i + 1 >= argc) usage("an option needs a value");
  const std::string_view v = argv[++i];
  if (all_allowed && v == "all") return 0;
  uint64_t n = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size()) usage("not a number");
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t per_containment = 10, per_pset = 1, assembly_parts = 10, assembly_every = 2;
  bool assemblies_uncontained = false;
  Layout layout = Layout::DEFAULT;
  zn::codedata_gen::Options codedata;
  codedata.rows = 100000;
  codedata.seed = 1;
  std::string version = "202501_01";
  uint64_t work_type_count = 0;
  std::vector<const char*> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--per-containment") per_containment = count_arg(argc, argv, i, true);
    else if (a == "--per-pset") {
      per_pset = count_arg(argc, argv, i, true);
      if (per_pset == 0 && std::string_view(argv[i]) != "all") usage("--per-pset takes 1 or more, or all");
    } else if (a == "--assembly-parts") assembly_parts = count_arg(argc, argv, i, false);
    else if (a == "--assembly-every") {
      assembly_every = count_arg(argc, argv, i, false);
      if (assembly_every == 0) usage("--assembly-every takes 1 or more");
    } else if (a == "--assemblies-uncontained") assemblies_uncontained = true;
    else if (a == "--layout") {
      if (i + 1 >= argc) usage("--layout needs a value");
      const std::string_view v = argv[++i];
      if (v == "default") layout = Layout::DEFAULT;
      else if (v == "v13") layout = Layout::V13;
      else if (v == "v02") layout = Layout::V02;
      else if (v == "none") layout = Layout::NONE;
      else usage("--layout is one of default, v13, v02, none");
    } else if (a == "--codedata-rows") codedata.rows = count_arg(argc, argv, i, false);
    else if (a == "--codedata-seed") codedata.seed = static_cast<uint32_t>(count_arg(argc, argv, i, false));
    else if (a == "--code-version") {
      if (i + 1 >= argc) usage("--code-version needs a value");
      version = argv[++i];
    } else if (a == "--question-names") codedata.question_names = count_arg(argc, argv, i, false);
    else if (a == "--work-types") work_type_count = count_arg(argc, argv, i, false);
    else if (a == "-h" || a == "--help") usage(nullptr);
    else if (a.size() > 1 && a[0] == '-' && a[1] == '-') usage("unknown option");
    else positional.push_back(argv[i]);
  }
  if (positional.size() != 2) usage(nullptr);
  const char* out_path = positional[0];
  const uint64_t target = static_cast<uint64_t>(std::atof(positional[1]) * 1e6);

  std::vector<WorkType> types;
  if (layout == Layout::V13 || layout == Layout::V02) {
    types = work_types(zn::codedata_gen::generate_rows(codedata));
    if (types.empty()) usage("the tree code has no rows");
    if (work_type_count) {
      // Every k-th work type that asks questions, so the chosen ones spread over the tree.
      std::vector<WorkType> asking;
      for (WorkType& t : types)
        if (!t.questions.empty()) asking.push_back(std::move(t));
      if (asking.size() < work_type_count) usage("the tree code has fewer work types with questions");
      types.clear();
      for (uint64_t k = 0; k < work_type_count; ++k) types.push_back(std::move(asking[k * asking.size() / work_type_count]));
    }
  }
  // Cumulative Zipf weights over the chosen work types (empty: drawn evenly).
  std::vector<double> zipf;
  if (work_type_count) {
    double sum = 0;
    for (uint64_t k = 0; k < types.size(); ++k) zipf.push_back(sum += 1.0 / static_cast<double>(k + 1));
    for (double& z : zipf) z /= sum;
  }
  auto draw_type = [&](uint64_t n) -> const WorkType& {
    const uint64_t h = n * 2654435761u;
    if (zipf.empty()) return types[h % types.size()];
    // A fixed mix of n into [0, 1), then the first work type whose cumulative weight passes it.
    uint64_t x = (n + 1) * 0x9E3779B97F4A7C15ull;
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 29;
    const double u = static_cast<double>(x >> 11) / static_cast<double>(uint64_t{1} << 53);
    const auto it = std::upper_bound(zipf.begin(), zipf.end(), u);
    return types[std::min<size_t>(static_cast<size_t>(it - zipf.begin()), types.size() - 1)];
  };

  std::FILE* f = std::fopen(out_path, "wb");
  if (!f) {
    std::perror(out_path);
    return 2;
  }
  Writer w(f);
  w.raw(
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('ViewDefinition [ReferenceView_V1.2]'),'2;1');\n"
      "FILE_NAME('bench.ifc','2025-01-31T10:00:00',('Zennovar'),('Zennovar'),'ifc-gen-model','ifc-gen-model','');\n"
      "FILE_SCHEMA(('IFC4'));\nENDSEC;\nDATA;\n");
  uint64_t g = 0;
  const uint64_t origin = w.line("IFCCARTESIANPOINT((0.,0.,0.))");
  const uint64_t zdir = w.line("IFCDIRECTION((0.,0.,1.))");
  const uint64_t world = w.line("IFCAXIS2PLACEMENT3D(" + ref(origin) + ",$,$)");
  const uint64_t context = w.line("IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05," + ref(world) + ",$)");
  const uint64_t length = w.line("IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.)");
  const uint64_t area = w.line("IFCSIUNIT(*,.AREAUNIT.,$,.SQUARE_METRE.)");
  const uint64_t volume = w.line("IFCSIUNIT(*,.VOLUMEUNIT.,$,.CUBIC_METRE.)");
  const uint64_t units = w.line("IFCUNITASSIGNMENT((" + ref(length) + "," + ref(area) + "," + ref(volume) + "))");
  // Units of the tree-code quantities that the project does not assign: metres, and pieces
  // and lots as units converted from a count.
  std::string unit_refs[5];
  if (!types.empty()) {
    const uint64_t metre = w.line("IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.)");
    const uint64_t dims = w.line("IFCDIMENSIONALEXPONENTS(0,0,0,0,0,0,0)");
    const uint64_t each = w.line("IFCCONTEXTDEPENDENTUNIT(" + ref(dims) + ",.USERDEFINED.,'EA')");
    const uint64_t one = w.line("IFCMEASUREWITHUNIT(IFCCOUNTMEASURE(1.)," + ref(each) + ")");
    const uint64_t piece =
        w.line("IFCCONVERSIONBASEDUNIT(" + ref(dims) + ",.USERDEFINED.," + step_string("本") + "," + ref(one) + ")");
    const uint64_t lot =
        w.line("IFCCONVERSIONBASEDUNIT(" + ref(dims) + ",.USERDEFINED.," + step_string("式") + "," + ref(one) + ")");
    unit_refs[static_cast<int>(UnitKind::VOLUME)] = ref(volume);
    unit_refs[static_cast<int>(UnitKind::AREA)] = ref(area);
    unit_refs[static_cast<int>(UnitKind::LENGTH)] = ref(metre);
    unit_refs[static_cast<int>(UnitKind::COUNT_PIECE)] = ref(piece);
    unit_refs[static_cast<int>(UnitKind::COUNT_LOT)] = ref(lot);
  }
  static const char* const kMeasure[5] = {"IFCVOLUMEMEASURE(", "IFCAREAMEASURE(", "IFCLENGTHMEASURE(",
                                          "IFCCOUNTMEASURE(", "IFCCOUNTMEASURE("};
  const uint64_t project = w.line("IFCPROJECT(" + guid(++g) + ",$,'Bench',$,$,'\\X2\\30D930F330C1\\X0\\',$,(" +
                                  ref(context) + ")," + ref(units) + ")");
  const uint64_t site_place = w.line("IFCLOCALPLACEMENT($," + ref(world) + ")");
  const uint64_t site = w.line("IFCSITE(" + guid(++g) + ",$,'Site',$,$," + ref(site_place) + ",$,$,.ELEMENT.,$,$,$,$,$)");
  const uint64_t building = w.line("IFCBUILDING(" + guid(++g) + ",$,'Building',$,$," + ref(site_place) +
                                   ",$,$,.ELEMENT.,$,$,$)");
  w.line("IFCRELAGGREGATES(" + guid(++g) + ",$,$,$," + ref(project) + ",(" + ref(site) + "))");
  w.line("IFCRELAGGREGATES(" + guid(++g) + ",$,$,$," + ref(site) + ",(" + ref(building) + "))");
  constexpr int kStoreys = 10;
  uint64_t storeys[kStoreys], storey_place[kStoreys];
  std::string storey_list;
  for (int s = 0; s < kStoreys; ++s) {
    const uint64_t pt = w.line("IFCCARTESIANPOINT((0.,0.," + mm(s * 35000) + "))");
    const uint64_t ax = w.line("IFCAXIS2PLACEMENT3D(" + ref(pt) + ",$,$)");
    storey_place[s] = w.line("IFCLOCALPLACEMENT(" + ref(site_place) + "," + ref(ax) + ")");
    storeys[s] = w.line("IFCBUILDINGSTOREY(" + guid(++g) + ",$,'" + std::to_string(s + 1) + "F',$,$," +
                        ref(storey_place[s]) + ",$,$,.ELEMENT.," + mm(s * 35000) + ")");
    if (s) storey_list += ',';
    storey_list += ref(storeys[s]);
  }
  w.line("IFCRELAGGREGATES(" + guid(++g) + ",$,$,$," + ref(building) + ",(" + storey_list + "))");

  // The profile's share of its bounding box, for the quantities.
  constexpr int kCorners = 12;
  static const int kX[kCorners] = {0, 3, 6, 9, 10, 10, 10, 9, 6, 3, 0, 0};
  static const int kY[kCorners] = {0, 0, 1, 0, 0, 4, 8, 10, 9, 10, 10, 5};
  int twice_area = 0;
  for (int c = 0; c < kCorners; ++c)
    twice_area += kX[c] * kY[(c + 1) % kCorners] - kX[(c + 1) % kCorners] * kY[c];
  const double profile_share = std::abs(twice_area) / 200.0;

  // Elements run in groups of `assembly_parts`; one group out of every `assembly_every` forms
  // an element assembly. A containment closes once it covers `per_containment` elements (a
  // free element counts when written, an assembly with all its parts when it closes); the
  // storey follows the containment. Property sets are shared by runs of `per_pset` elements.
  const uint64_t group = assembly_parts ? assembly_parts : 1;
  uint64_t n = 0, containments = 0, covered = 0, pset_members = 0;
  std::string contained, parts, pset_objects;
  uint64_t pset = 0;
  auto close_pset = [&] {
    if (pset_objects.empty()) return;
    w.line("IFCRELDEFINESBYPROPERTIES(" + guid(++g) + ",$,$,$,(" + pset_objects + ")," + ref(pset) + ")");
    pset_objects.clear();
    pset_members = 0;
  };
  auto close_containment = [&] {
    if (contained.empty()) return;
    const int s = static_cast<int>(containments % kStoreys);
    w.line("IFCRELCONTAINEDINSPATIALSTRUCTURE(" + guid(++g) + ",$,$,$,(" + contained + ")," + ref(storeys[s]) + ")");
    contained.clear();
    covered = 0;
    ++containments;
  };
  while (n % group != 0 || w.written() < target) {
    const int s = static_cast<int>(containments % kStoreys);
    const bool assembled = assembly_parts && (n / group) % assembly_every == assembly_every - 1;
    const auto& cls = kClasses[n % 7];
    const int64_t x = static_cast<int64_t>(n % 1000) * 61234, y = static_cast<int64_t>(n / 1000) * 73457;
    const uint64_t pt = w.line("IFCCARTESIANPOINT((" + mm(x) + "," + mm(y) + ",0.))");
    const uint64_t ax = w.line("IFCAXIS2PLACEMENT3D(" + ref(pt) + "," + ref(zdir) + ",$)");
    const uint64_t place = w.line("IFCLOCALPLACEMENT(" + ref(storey_place[s]) + "," + ref(ax) + ")");
    // Body: a twelve-sided profile extruded; Axis: a two-point polyline. Geometry takes
    // most lines, as in models exported from design tools.
    std::string poly;
    const int64_t wd = 3000 + static_cast<int64_t>(n % 17) * 250, dp = 4500 + static_cast<int64_t>(n % 13) * 175;
    uint64_t first = 0;
    for (int c = 0; c < kCorners; ++c) {
      const uint64_t p = w.line("IFCCARTESIANPOINT((" + mm(wd * kX[c] / 10) + "," + mm(dp * kY[c] / 10) + "))");
      if (c) poly += ',';
      else first = p;
      poly += ref(p);
    }
    poly += ',' + ref(first);
    const uint64_t line = w.line("IFCPOLYLINE((" + poly + "))");
    const uint64_t profile = w.line("IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,$," + ref(line) + ")");
    const int64_t len = 30000 + static_cast<int64_t>(n % 29) * 500;
    const uint64_t solid = w.line("IFCEXTRUDEDAREASOLID(" + ref(profile) + "," + ref(world) + "," + ref(zdir) +
                                  "," + mm(len) + ")");
    const uint64_t rep = w.line("IFCSHAPEREPRESENTATION(" + ref(context) + ",'Body','SweptSolid',(" + ref(solid) + "))");
    const uint64_t a0 = w.line("IFCCARTESIANPOINT((0.,0.,0.))");
    const uint64_t a1 = w.line("IFCCARTESIANPOINT((0.,0.," + mm(len) + "))");
    const uint64_t axis_line = w.line("IFCPOLYLINE((" + ref(a0) + "," + ref(a1) + "))");
    const uint64_t axis = w.line("IFCSHAPEREPRESENTATION(" + ref(context) + ",'Axis','Curve3D',(" + ref(axis_line) + "))");
    const uint64_t shape = w.line("IFCPRODUCTDEFINITIONSHAPE($,$,(" + ref(axis) + "," + ref(rep) + "))");
    const uint64_t element = w.line(std::string(cls[0]) + "(" + guid(++g) + ",$,'E" + std::to_string(n) +
                                    "',$,'Type" + std::to_string(n % 7) + "'," + ref(place) + "," + ref(shape) +
                                    ",'T" + std::to_string(n) + "'," + cls[1] + ")");

    if (layout != Layout::NONE && pset_members == 0) {
      // The first element of a run writes the set that the run shares.
      std::string props;
      if (layout == Layout::DEFAULT) {
        const std::string code = "'0" + std::to_string(1 + n % 9) + "_01_02_03_04'";
        const uint64_t p1 = w.line(std::string("IFCPROPERTYSINGLEVALUE(") + kCode + "," + code +
                                   ",IFCLABEL('\\X2\\90537DEF\\X0\\_\\X2\\571F5DE5\\X0\\_\\X2\\639862985DE5\\X0\\_\\X2\\639862985DE5\\X0\\_" +
                                   std::to_string(n % 9) + "'),$)");
        const uint64_t p2 = w.line(std::string("IFCPROPERTYSINGLEVALUE(") + kQuantity + "," + code + ",IFCREAL(" +
                                   mm(static_cast<int64_t>(n % 997) * 37 + 10) + ")," + ref(volume) + ")");
        const uint64_t p3 = w.line(std::string("IFCPROPERTYSINGLEVALUE(") + kSpec1 + ",'1_01_" +
                                   std::to_string(1 + n % 3) + "',IFCLABEL('" + std::to_string(1 + n % 3) +
                                   "_\\X2\\92FC88FD\\X0\\'),$)");
        const uint64_t p4 = w.line(std::string("IFCPROPERTYSINGLEVALUE(") + kSpec2 + ",'1_02_1',IFCLABEL('1_H" +
                                   std::to_string(300 + n % 7 * 50) + "'),$)");
        props = ref(p1) + "," + ref(p2) + "," + ref(p3) + "," + ref(p4);
        pset = w.line("IFCPROPERTYSET(" + guid(++g) + ",$," + kPsetName + ",$,(" + props + "))");
      } else {
        // Work types spread over the whole tree code; each question answered, the answer
        // turning with the element.
        const WorkType& t = draw_type(n);
        const bool v13 = layout == Layout::V13;
        const int unit = static_cast<int>(t.unit);
        double q = 1.0;
        const double wd_m = wd / 1e4, dp_m = dp / 1e4, len_m = len / 1e4;
        if (t.unit == UnitKind::VOLUME) q = wd_m * dp_m * profile_share * len_m;
        else if (t.unit == UnitKind::AREA) q = wd_m * len_m;
        else if (t.unit == UnitKind::LENGTH) q = len_m;
        append_ref(props, w.line(std::string("IFCPROPERTYSINGLEVALUE(") + kCode + "," + (v13 ? t.code : "$") +
                                 ",IFCLABEL(" + (v13 ? t.name : t.code) + "),$)"));
        append_ref(props, w.line(std::string("IFCPROPERTYSINGLEVALUE(") + kQuantity + "," + (v13 ? t.code : "$") +
                                 "," + kMeasure[unit] + real(q) + ")," + unit_refs[unit] + ")"));
        for (size_t k = 0; k < t.questions.size(); ++k) {
          const auto& question = t.questions[k];
          const auto& answer = question.answers[(n + k) % question.answers.size()];
          if (v13)
            append_ref(props, w.line("IFCPROPERTYSINGLEVALUE(" + question.v13_name + "," + answer.code + ",IFCLABEL(" +
                                     answer.v13_value + "),$)"));
          else
            append_ref(props, w.line("IFCPROPERTYSINGLEVALUE(" + question.name + ",$,IFCLABEL(" + answer.name + "),$)"));
        }
        static const std::string v13_name = step_string("工事工種体系_"), v02_name = step_string("数量情報_");
        std::string name = v13 ? v13_name : v02_name;
        name.pop_back();
        name += version + "'";
        pset = w.line("IFCPROPERTYSET(" + guid(++g) + ",$," + name + ",$,(" + props + "))");
      }
    }
    if (layout != Layout::NONE) {
      append_ref(pset_objects, element);
      if (++pset_members == per_pset) close_pset();
    }

    ++n;
    if (assembled) {
      append_ref(parts, element);
      if (n % group == 0) {
        const uint64_t assembly = w.line("IFCELEMENTASSEMBLY(" + guid(++g) + ",$,'A" + std::to_string(n / group) +
                                         "',$,$," + ref(storey_place[s]) + ",$,$,.FACTORY.,.GIRDER.)");
        w.line("IFCRELAGGREGATES(" + guid(++g) + ",$,$,$," + ref(assembly) + ",(" + parts + "))");
        parts.clear();
        if (!assemblies_uncontained) {
          append_ref(contained, assembly);
          covered += group;
        }
      }
    } else {
      append_ref(contained, element);
      ++covered;
    }
    if (per_containment && covered >= per_containment) close_containment();
  }
  close_pset();
  close_containment();
  w.raw("ENDSEC;\nEND-ISO-10303-21;\n");
  w.flush();
  std::fclose(f);
  std::fprintf(stderr, "%s: %llu elements, %llu bytes\n", out_path, static_cast<unsigned long long>(n),
               static_cast<unsigned long long>(w.written()));
  return 0;
}

// ifc-gen-model OUT.ifc MEGABYTES
//
// Writes a synthetic IFC4 model of about the given size: elements of several classes, each
// with a local placement and an extruded polyline profile (so that geometry lines dominate, as
// in real models), contained in storeys directly or through element assemblies, and each with
// one quantity property set named 工事工種体系_202501_01 whose property names (体系コード, 数量,
// 規格_...) are written with \X2\ escapes.
#include <cstdio>
#include <cstdlib>
#include <string>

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

// A millimetre value as a STEP real with one decimal.
std::string mm(int64_t tenths) {
  std::string s = std::to_string(tenths / 10) + "." + std::to_string(std::llabs(tenths % 10));
  if (tenths < 0 && tenths > -10) s = "-" + s;
  return s;
}

std::string guid(uint64_t n) {
  static const char chars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_$";
  std::string g(22, '0');
  for (int i = 21; i >= 0 && n; --i, n >>= 6) g[i] = chars[n & 63];
  return "'" + g + "'";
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ifc-gen-model OUT.ifc MEGABYTES\n");
    return 2;
  }
  const uint64_t target = static_cast<uint64_t>(std::atof(argv[2]) * 1e6);
  std::FILE* f = std::fopen(argv[1], "wb");
  if (!f) {
    std::perror(argv[1]);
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

  // Elements come in groups of ten; every other group forms an element assembly.
  uint64_t n = 0;
  while (w.written() < target) {
    const int s = static_cast<int>((n / 10) % kStoreys);
    const bool assembled = (n / 10) % 2 == 1;
    std::string members;
    for (int k = 0; k < 10; ++k, ++n) {
      const auto& cls = kClasses[n % 7];
      const int64_t x = static_cast<int64_t>(n % 1000) * 61234, y = static_cast<int64_t>(n / 1000) * 73457;
      const uint64_t pt = w.line("IFCCARTESIANPOINT((" + mm(x) + "," + mm(y) + ",0.))");
      const uint64_t ax = w.line("IFCAXIS2PLACEMENT3D(" + ref(pt) + "," + ref(zdir) + ",$)");
      const uint64_t place = w.line("IFCLOCALPLACEMENT(" + ref(storey_place[s]) + "," + ref(ax) + ")");
      // Body: a twelve-sided profile extruded; Axis: a two-point polyline. Geometry takes
      // most lines, as in models exported from design tools.
      std::string poly;
      const int64_t wd = 3000 + static_cast<int64_t>(n % 17) * 250, dp = 4500 + static_cast<int64_t>(n % 13) * 175;
      constexpr int kCorners = 12;
      uint64_t first = 0;
      for (int c = 0; c < kCorners; ++c) {
        static const int kX[kCorners] = {0, 3, 6, 9, 10, 10, 10, 9, 6, 3, 0, 0};
        static const int kY[kCorners] = {0, 0, 1, 0, 0, 4, 8, 10, 9, 10, 10, 5};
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
      const uint64_t pset = w.line("IFCPROPERTYSET(" + guid(++g) + ",$," + kPsetName + ",$,(" + ref(p1) + "," +
                                   ref(p2) + "," + ref(p3) + "," + ref(p4) + "))");
      w.line("IFCRELDEFINESBYPROPERTIES(" + guid(++g) + ",$,$,$,(" + ref(element) + ")," + ref(pset) + ")");
      if (k) members += ',';
      members += ref(element);
    }
    std::string contained = members;
    if (assembled) {
      const uint64_t assembly = w.line("IFCELEMENTASSEMBLY(" + guid(++g) + ",$,'A" + std::to_string(n / 10) +
                                       "',$,$," + ref(storey_place[s]) + ",$,$,.FACTORY.,.GIRDER.)");
      w.line("IFCRELAGGREGATES(" + guid(++g) + ",$,$,$," + ref(assembly) + ",(" + members + "))");
      contained = ref(assembly);
    }
    w.line("IFCRELCONTAINEDINSPATIALSTRUCTURE(" + guid(++g) + ",$,$,$,(" + contained + ")," + ref(storeys[s]) + ")");
  }
  w.raw("ENDSEC;\nEND-ISO-10303-21;\n");
  w.flush();
  std::fclose(f);
  std::fprintf(stderr, "%s: %llu elements, %llu bytes\n", argv[1], static_cast<unsigned long long>(n),
               static_cast<unsigned long long>(w.written()));
  return 0;
}

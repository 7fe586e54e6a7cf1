// Reading a sheet whose cells repeat a few long shared strings: 100,000 rows by 10 columns,
// every cell one of 200 texts of about 45 bytes, as level names and 規格 texts repeat
// down a real tree code. A table's cell owns its text (zn::Cell holds a std::string), so every
// cell gets its own copy of the shared string it refers to; this is what those copies cost
// next to the rest of the reading. The counter cell_text_MB is the bytes they hold; peak
// memory shows with /usr/bin/time -v around a run filtered to this benchmark.
// Run: build with -DZN_BENCH=ON, then
//   bench/xlsx/shared_text_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <xlsxwriter.h>

#include "xlsx/xlsx_reader.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t ROWS = 100000;
constexpr std::size_t COLUMNS = 10;
constexpr std::size_t DISTINCT = 200;

std::vector<std::string> texts() {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < DISTINCT; ++i) {
    std::string n = std::to_string(1000 + i);
    out.push_back("工種名称の長いテキスト_" + n + "_区分");
  }
  return out;
}

const fs::path& workbook() {
  static const fs::path path = [] {
    fs::path dir = fs::temp_directory_path() / ("zn-shared-text-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path p = dir / "repeated_texts.xlsx";
    const std::vector<std::string> t = texts();
    const std::string file = p.string();
    lxw_workbook* wb = workbook_new(file.c_str());  // strings go to the shared-string table
    if (!wb) throw std::runtime_error("cannot create " + file);
    lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
    for (std::size_t c = 0; c < COLUMNS; ++c)
      worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), ("列" + std::to_string(c)).c_str(), nullptr);
    for (std::size_t r = 1; r <= ROWS; ++r)
      for (std::size_t c = 0; c < COLUMNS; ++c)
        worksheet_write_string(ws, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c),
                               t[(r * 7 + c * 13) % DISTINCT].c_str(), nullptr);
    if (workbook_close(wb) != LXW_NO_ERROR) throw std::runtime_error("cannot write " + file);
    return p;
  }();
  return path;
}

void BM_read_repeated_long_texts(benchmark::State& state) {
  const fs::path& p = workbook();
  for (auto _ : state) {
    zn::Table t = zn::read_xlsx(p);
    if (t.row_count() != ROWS || t.column_count() != COLUMNS) state.SkipWithError("wrong shape");
    benchmark::DoNotOptimize(t);
  }
  const zn::Table t = zn::read_xlsx(p);
  double text_bytes = 0;
  for (std::size_t c = 0; c < t.column_count(); ++c)
    for (const zn::Cell& cell : t.column(c))
      if (const auto* s = std::get_if<std::string>(&cell)) text_bytes += static_cast<double>(s->size());
  state.counters["cell_text_MB"] = text_bytes / 1e6;
}

}  // namespace

BENCHMARK(BM_read_repeated_long_texts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(workbook().parent_path(), ec);
  return 0;
}

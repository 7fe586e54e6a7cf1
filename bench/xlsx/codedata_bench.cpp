// Tree-code loading speed on a generated workbook of 100,000 rows by 21 columns:
//   reader only      read_xlsx in typed mode
//   cold load        open_codedata_file with no cache (reads the workbook, writes the cache)
//   cache load       open_codedata_file with a valid cache (columns are built when first used)
//   every column     the same, then every column of the table built
// Run: build with -DZN_BENCH=ON, then
//   bench/xlsx/codedata_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "codedata/codedata_loader.hpp"
#include "codedata_gen.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t ROWS = 100000;

const fs::path& workbook() {
  static const fs::path path = [] {
    fs::path dir = fs::temp_directory_path() / ("zn-codedata-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path p = dir / "codedata_202501_01.xlsx";
    zn::codedata_gen::Options o;
    o.rows = ROWS;
    zn::codedata_gen::write_workbook(p, o);
    return p;
  }();
  return path;
}

// The loader's console lines would drown the report; they go to a buffer while timing.
struct QuietCout {
  std::ostringstream sink;
  std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
  ~QuietCout() { std::cout.rdbuf(old); }
};

void BM_read_xlsx_typed(benchmark::State& state) {
  const fs::path& p = workbook();
  for (auto _ : state) {
    zn::Table t = zn::read_xlsx(p);
    if (t.row_count() != ROWS) state.SkipWithError("wrong row count");
    benchmark::DoNotOptimize(t);
  }
}

void BM_cold_load(benchmark::State& state) {
  const fs::path& p = workbook();
  const fs::path cache = zn::codedata_cache_path(p);
  QuietCout quiet;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(cache);
    state.ResumeTiming();
    zn::CodedataLoadResult r = zn::open_codedata_file(p.string());
    if (!r.ok() || r.data->row_count() != ROWS) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(r);
  }
}

// The cached table builds a column when it is first used: with argument 1 every column is
// built, what a caller that looks at all of them pays.
void BM_cache_load(benchmark::State& state) {
  const fs::path& p = workbook();
  const bool every_column = state.range(0) != 0;
  QuietCout quiet;
  if (!zn::open_codedata_file(p.string()).ok()) state.SkipWithError("first load failed");
  for (auto _ : state) {
    zn::CodedataLoadResult r = zn::open_codedata_file(p.string());
    if (!r.ok() || r.data->row_count() != ROWS) state.SkipWithError("load failed");
    if (every_column && r.ok())
      for (std::size_t c = 0; c < r.data->column_count(); ++c) benchmark::DoNotOptimize(r.data->column(c).data());
    benchmark::DoNotOptimize(r);
  }
}

}  // namespace

BENCHMARK(BM_read_xlsx_typed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_cold_load)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_cache_load)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(workbook().parent_path(), ec);
  return 0;
}

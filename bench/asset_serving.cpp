// Serving the whole stored client from the compressed asset table (decode,
// media type, nonce and policy for documents) against handing out the same
// bytes kept uncompressed in memory.
//
//   cmake --build build --target asset_serving_bench && build/asset_serving_bench

#include <benchmark/benchmark.h>

#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "core/asset_response.hpp"
#include "core/asset_table.hpp"
#include "core/brotli_decode.hpp"
#include "system/style_nonce.hpp"

namespace {

using namespace kelvra_desktop;

void serve_asset_table(benchmark::State& state) {
  const AssetTable table = stored_assets();
  for (auto _ : state) {
    for (const StoredAsset& asset : table) {
      AssetResponse response = serve_stored_asset(table, asset.path, make_style_nonce);
      benchmark::DoNotOptimize(response.body.data());
    }
  }
}

void read_uncompressed(benchmark::State& state) {
  std::vector<std::string> files;
  for (const StoredAsset& asset : stored_assets()) {
    files.push_back(brotli_decode(asset.compressed, asset.size).value());
  }
  for (auto _ : state) {
    for (const std::string& file : files) {
      std::string body(file);
      benchmark::DoNotOptimize(body.data());
    }
  }
}

BENCHMARK(serve_asset_table)->Unit(benchmark::kMicrosecond);
BENCHMARK(read_uncompressed)->Unit(benchmark::kMicrosecond);

// Prints the usual table, then the two figures side by side and their ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // CPU time: the figure a busy machine disturbs least.
    for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedCPUTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double ours = times_["serve_asset_table"];
    const double reference = times_["read_uncompressed"];
    std::size_t compressed = 0, size = 0;
    for (const StoredAsset& asset : stored_assets()) {
      compressed += asset.compressed.size();
      size += asset.size;
    }
    std::cout << "\nasset table: " << stored_assets().size() << " files, " << size << " bytes, "
              << compressed << " bytes compressed\n"
              << "serving the table (decode + respond): " << ours << " us CPU\n"
              << "reading the same bytes uncompressed:  " << reference << " us CPU\n"
              << "ratio: " << (reference > 0 ? ours / reference : 0) << "x\n";
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

// One request for the page's script through the page scheme's handler: decode + answer.
#include <benchmark/benchmark.h>

#include "app/page_resources.h"

namespace {

void BM_ScriptRequest(benchmark::State& state) {
  quorvex::Request request;
  request.url = "quorvex://localhost/assets/index-BPx_wukX.js";
  for (auto _ : state) {
    quorvex::Response response = quorvex::respond_page_request(quorvex::page_resources(), request);
    benchmark::DoNotOptimize(response);
  }
}
BENCHMARK(BM_ScriptRequest)->Unit(benchmark::kMicrosecond);

void BM_EntryDocumentRequest(benchmark::State& state) {
  quorvex::Request request;
  request.url = "quorvex://localhost";
  for (auto _ : state) {
    quorvex::Response response = quorvex::respond_page_request(quorvex::page_resources(), request);
    benchmark::DoNotOptimize(response);
  }
}
BENCHMARK(BM_EntryDocumentRequest)->Unit(benchmark::kMicrosecond);

void BM_BundleSizes(benchmark::State& state) {
  // Reports the compiled-in sizes as counters; the loop itself measures nothing of interest.
  std::size_t decoded = 0, stored = 0;
  for (auto _ : state) {
    decoded = stored = 0;
    for (const auto& r : quorvex::page_resources()) {
      if (r.key != "/assets/index-BPx_wukX.js") continue;
      decoded = r.decoded_size;
      stored = r.stored.size();
    }
  }
  state.counters["script_decoded_bytes"] = static_cast<double>(decoded);
  state.counters["script_stored_bytes"] = static_cast<double>(stored);
}
BENCHMARK(BM_BundleSizes)->Iterations(1);

}  // namespace

// Glob matching as the scopes use it: a picked path against a handful of patterns, and a
// pattern of many stars against a long path (linear, whatever the pattern).
#include <benchmark/benchmark.h>

#include "support/glob.h"

namespace {

const quorvex::GlobOptions kMedia{false, true, true};

void BM_ScopePatterns(benchmark::State& state) {
  std::vector<quorvex::GlobPattern> patterns;
  for (const char* p :
       {"/home/ann/**", "/home/ann/Desktop/**", "/home/ann/Documents/**", "/home/ann/Downloads/**",
        "/home/ann/Pictures/**", "/home/ann/Videos/**", "/Volumes/**", "/tmp/picked[[]1[]].png"})
    patterns.push_back(*quorvex::GlobPattern::compile(p));
  const std::string path = "/home/ann/Pictures/holidays/2024/Beach Day/IMG_0001.JPG";
  for (auto _ : state) {
    bool any = false;
    for (const auto& p : patterns) any = any || p.matches(path, kMedia);
    benchmark::DoNotOptimize(any);
  }
}
BENCHMARK(BM_ScopePatterns);

void BM_ManyStars(benchmark::State& state) {
  std::string pattern;
  for (int i = 0; i < 30; ++i) pattern += "*a";
  pattern += "b";
  const auto compiled = *quorvex::GlobPattern::compile(pattern);
  const std::string path(static_cast<std::size_t>(state.range(0)), 'a');
  for (auto _ : state) benchmark::DoNotOptimize(compiled.matches(path, {}));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ManyStars)->Range(256, 4096)->Complexity(benchmark::oN);

}  // namespace

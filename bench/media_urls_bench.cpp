// The local-media handler against the floor it cannot beat: answering a 1,024,000-byte range of
// a file in the page cache (open, length, sniff, scope, range, then the bytes) versus a plain
// pread of the same bytes. And the cost of the scope check on a scope of 7 + 100 patterns.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "media/media_urls.h"
#include "support/percent.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kFileSize = 5'000'000;
constexpr std::uint64_t kRange = 1'024'000;
constexpr std::uint64_t kOffset = 1'500'000;

struct Fixture {
  fs::path dir;
  fs::path file;
  Fixture() {
    char tmpl[] = "/tmp/media-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    file = dir / "clip.mp4";
    std::string bytes(kFileSize, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31);
    std::ofstream(file, std::ios::binary) << bytes;
  }
  ~Fixture() { fs::remove_all(dir); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Reads a body the way the adapters do: bytes copied, file regions read with pread in chunks.
std::uint64_t drain(const quorvex::Response& response, std::vector<char>& buffer) {
  std::uint64_t total = 0;
  for (const auto& piece : response.body) {
    if (const auto* bytes = std::get_if<quorvex::Bytes>(&piece)) {
      total += bytes->size();
      continue;
    }
    const auto& region = std::get<quorvex::FileRegion>(piece);
    for (std::uint64_t done = 0; done < region.length;) {
      const auto want = std::min<std::uint64_t>(buffer.size(), region.length - done);
      const ssize_t n =
          ::pread(region.file->fd(), buffer.data(), want, static_cast<off_t>(region.offset + done));
      if (n <= 0) break;
      done += static_cast<std::uint64_t>(n);
    }
    total += region.length;
  }
  return total;
}

void BM_PlainPread(benchmark::State& state) {
  const int fd = ::open(fixture().file.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<char> buffer(kRange);
  for (auto _ : state) {
    const ssize_t n = ::pread(fd, buffer.data(), kRange, kOffset);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(buffer.data());
  }
  ::close(fd);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRange));
}
BENCHMARK(BM_PlainPread);

void BM_HandlerRange(benchmark::State& state) {
  quorvex::LocalMediaScope scope({fixture().dir.string() + "/**"}, {});
  quorvex::Request request;
  request.url = "asset://localhost/" + quorvex::percent_encode_component(fixture().file.string());
  request.headers = {{"Range", "bytes=" + std::to_string(kOffset) + "-"}};
  // Chunks as large as the range, like the plain read; the adapters use smaller ones.
  std::vector<char> buffer(kRange);
  for (auto _ : state) {
    quorvex::Response response = quorvex::respond_media_request(request, &scope);
    if (response.status != 206) state.SkipWithError("not a range answer");
    benchmark::DoNotOptimize(drain(response, buffer));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRange));
}
BENCHMARK(BM_HandlerRange);

// The scope of a run: the seven configured folders, then 100 files picked in dialogs.
std::unique_ptr<quorvex::LocalMediaScope> make_scope(const fs::path& home) {
  std::vector<std::string> configured;
  for (const char* folder : {"", "/Desktop", "/Documents", "/Downloads", "/Pictures", "/Videos"})
    configured.push_back(home.string() + folder + "/**");
  configured.push_back("/Volumes/**");
  auto scope = std::make_unique<quorvex::LocalMediaScope>(configured, std::vector<std::string>{});
  for (int i = 0; i < 100; ++i)
    scope->allow_file("/tmp/picked-" + std::to_string(i) + "/clip " + std::to_string(i) + ".mp4");
  return scope;
}

void BM_IsAllowed(benchmark::State& state, std::string path, bool expected) {
  const auto scope = make_scope("/home/bench-user");
  for (auto _ : state) {
    const bool allowed = scope->is_allowed(path);
    if (allowed != expected) state.SkipWithError("unexpected answer");
    benchmark::DoNotOptimize(allowed);
  }
}
BENCHMARK_CAPTURE(BM_IsAllowed, configured_folder, "/home/bench-user/Videos/a/b/clip.mp4", true);
BENCHMARK_CAPTURE(BM_IsAllowed, last_picked_file, "/tmp/picked-99/clip 99.mp4", true);
BENCHMARK_CAPTURE(BM_IsAllowed, refused, "/etc/ssh/ssh_host_rsa_key", false);

}  // namespace

namespace {

// The handler's fixed cost alone: everything but reading the range's bytes.
void BM_HandlerRangeWithoutBody(benchmark::State& state) {
  quorvex::LocalMediaScope scope({fixture().dir.string() + "/**"}, {});
  quorvex::Request request;
  request.url = "asset://localhost/" + quorvex::percent_encode_component(fixture().file.string());
  request.headers = {{"Range", "bytes=" + std::to_string(kOffset) + "-"}};
  for (auto _ : state) benchmark::DoNotOptimize(quorvex::respond_media_request(request, &scope));
}
BENCHMARK(BM_HandlerRangeWithoutBody);

}  // namespace

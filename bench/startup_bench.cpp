// Whole runs that do almost nothing, as cron starts them many times a day: tovik-post posting
// one short message into a Squish area, and tovik with an empty chat log. Beside them, a
// process that does nothing at all (/bin/true), the floor that no program starts under.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/run_program.h"
#include "support/test_util.h"

namespace tovik {
namespace {

void Measure(benchmark::State& state, const std::string& dir, const std::string& path,
             const std::vector<std::string>& args) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int rc = bench::RunProgram(dir, path, args);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
    if (rc != 0) {
      state.SkipWithError("the run failed");
      return;
    }
  }
}

void BM_NothingAtAll(benchmark::State& state) { Measure(state, "/", "/bin/true", {}); }

void BM_PostOneMessage(benchmark::State& state) {
  testing::TempDir dir;
  testing::WriteBytes(dir.Path("fido.cfg"), "EchoArea BENCH msgbase/bench -b Squish\n");
  testing::WriteBytes(dir.Path("tovik.cfg"), "[MAIN]\nHPTPATH fido.cfg\nSLEFLOG post.log\n");
  testing::WriteBytes(dir.Path("one.txt"), "Hello, all!\r\n");
  std::filesystem::create_directory(dir.Path("msgbase"));
  Measure(state, dir.path(), std::string(TOVIK_BINARY_DIR) + "/tovik-post",
          {"-e", "BENCH", "one.txt"});
}

void BM_ReporterNothingToDo(benchmark::State& state) {
  testing::TempDir dir;
  testing::WriteBytes(dir.Path("tovik.cfg"),
                      "[MAIN]\nSLEFLOG tovik.log\nCHATLOG chat.log\nHPTPATH fido.cfg\n"
                      "POSTAREA CHATS\n");
  testing::WriteBytes(dir.Path("fido.cfg"), "EchoArea CHATS msgbase/chats -b Squish\n");
  testing::WriteBytes(dir.Path("chat.log"), "");
  Measure(state, dir.path(), std::string(TOVIK_BINARY_DIR) + "/tovik", {});
}

BENCHMARK(BM_NothingAtAll)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_PostOneMessage)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_ReporterNothingToDo)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace
}  // namespace tovik

BENCHMARK_MAIN();

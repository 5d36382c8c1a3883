// Whole tovik-post runs by the real clock, as cron starts them: the process is started, reads
// the configuration, posts, and ends. Reported as messages a second.
//
//   BM_PostSections: one 3 MB report posted with a section size of 3 KB, which makes 1,000
//     sections where the poster splits files (the count of messages actually stored is what
//     the rate is worked out from).
//   BM_PostJobs: one job file of 1,000 jobs, each posting a 3 KB file into the same area.
//
// Each row is a message base format (the area id letter and the hpt -b word); every run
// starts with an empty area.

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "msgbase/areas.h"
#include "msgbase/message_base.h"
#include "support/posix_platform.h"
#include "support/test_util.h"

namespace tovik {
namespace {

struct Format {
  const char* letter;
  const char* word;
};
constexpr Format kFormats[] = {{"M", "Msg"}, {"S", "Squish"}, {"J", "Jam"}};

constexpr int kSections = 1000;
constexpr int kSectionBytes = 3 * 1024;

std::string Text(std::size_t bytes) {
  std::string text;
  for (int i = 0; text.size() < bytes; ++i) {
    text += " [" + std::to_string(i) + "] What a nice day for a chat over the modem line.\r\n";
  }
  return text;
}

// Runs tovik-post in `dir` with its output thrown away; the exit code, or -1.
int RunPost(const std::string& dir, const std::vector<std::string>& args) {
  const std::string path = std::string(TOVIK_BINARY_DIR) + "/tovik-post";
  std::vector<std::string> store{path};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0 || !::freopen("/dev/null", "w", stdout)) ::_exit(126);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::int32_t StoredMessages(const std::string& area_id) {
  PosixPlatform os;
  std::unique_ptr<MessageBase> base;
  if (!NewMsgBase(os, base, area_id) || !base->OpenBase(ParseAreaId(area_id).Path)) return 0;
  const std::int32_t count = base->GetMsgCount();
  base->CloseBase();
  return count;
}

void Measure(benchmark::State& state, const Format& f, const std::vector<std::string>& args,
             const std::string& dir) {
  const std::string area = dir + "/msgbase/bench";
  double seconds = 0;
  std::int64_t messages = 0;
  for (auto _ : state) {
    std::filesystem::remove_all(dir + "/msgbase");
    const auto start = std::chrono::steady_clock::now();
    const int rc = RunPost(dir, args);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
    if (rc != 0) {
      state.SkipWithError("tovik-post failed");
      return;
    }
    seconds += took.count();
    messages += StoredMessages(f.letter + area);
  }
  state.counters["messages"] =
      static_cast<double>(messages) / static_cast<double>(state.iterations());
  state.counters["msgs_per_s"] = seconds > 0 ? static_cast<double>(messages) / seconds : 0;
}

void WriteStation(const testing::TempDir& dir, const Format& f) {
  testing::WriteBytes(dir.Path("fido.cfg"),
                      std::string("EchoArea BENCH msgbase/bench -b ") + f.word + "\n");
  testing::WriteBytes(dir.Path("tovik.cfg"), "[MAIN]\nHPTPATH fido.cfg\nSLEFLOG post.log\n");
}

void BM_PostSections(benchmark::State& state, Format f) {
  testing::TempDir dir;
  WriteStation(dir, f);
  testing::WriteBytes(dir.Path("report.txt"), Text(std::size_t{kSections} * kSectionBytes));
  Measure(state, f, {"-e", "BENCH", "-S", std::to_string(kSectionBytes), "report.txt"}, dir.path());
}

void BM_PostJobs(benchmark::State& state, Format f) {
  testing::TempDir dir;
  WriteStation(dir, f);
  testing::WriteBytes(dir.Path("part.txt"), Text(kSectionBytes));
  std::string jobs;
  for (int i = 1; i <= kSections; ++i) {
    jobs += "[part" + std::to_string(i) + "]\nFILE part.txt\nPOSTAREA BENCH\nSUBJ Part " +
            std::to_string(i) + "\n";
  }
  testing::WriteBytes(dir.Path("jobs.ini"), jobs);
  Measure(state, f, {"-j", "jobs.ini"}, dir.path());
}

const bool kRegistered = [] {
  for (const Format& f : kFormats) {
    benchmark::RegisterBenchmark((std::string("BM_PostSections/") + f.word).c_str(),
                                 BM_PostSections, f)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("BM_PostJobs/") + f.word).c_str(), BM_PostJobs, f)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
}  // namespace tovik

BENCHMARK_MAIN();

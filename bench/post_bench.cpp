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
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/run_program.h"
#include "msgbase/areas.h"
#include "msgbase/message_area.h"
#include "support/posix_platform.h"
#include "testing/test_util.h"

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
  return bench::RunProgram(dir, std::string(TOVIK_BINARY_DIR) + "/tovik-post", args);
}

std::int32_t StoredMessages(const std::string& area_id) {
  PosixPlatform os;
  std::unique_ptr<MessageArea> base;
  if (!NewArea(os, base, area_id) || !base->Open(ParseAreaId(area_id).Path)) return 0;
  const std::int32_t count = base->Count();
  base->Close();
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

// The floors the runs are held against, in one process and by the same clock, each durable
// (synced as a crash-safe writer must) and with syncing off:
//   PwriteFloor (Squish, JAM): the files one BM_PostSections run left, written afresh with one
//     pwrite per section-sized piece (nothing a poster could do with fewer writes); durable,
//     each file is then synced once.
//   UnnamedLinkFloor (*.MSG): 1,000 files of 3 KB, each made unnamed, written and linked
//     into the directory, the crash-safe way a *.MSG message is stored; durable, the files
//     are synced before any is linked and the directory once at the end.
//   BM_PostSectionsVsFloor: BM_PostSections and its floor in turns, with the medians of each
//     and of the pairs' ratios (the disk's speed drifts more than the runs differ), by the
//     clock and by the processor time spent (user and system: the figure that other work on
//     the machine disturbs least).
using Files = std::vector<std::pair<std::string, std::string>>;

// The base files a posting of the sections leaves in `dir`/msgbase.
Files PostedFiles(const std::string& dir, const std::vector<std::string>& args) {
  Files files;
  std::filesystem::remove_all(dir + "/msgbase");
  if (RunPost(dir, args) != 0) return files;
  for (const auto& e : std::filesystem::directory_iterator(dir + "/msgbase")) {
    std::ifstream in(e.path(), std::ios::binary);
    files.emplace_back(e.path().filename().string(),
                       std::string(std::istreambuf_iterator<char>(in), {}));
  }
  return files;
}

double PwriteFloor(const std::string& out, const Files& files, bool durable) {
  std::filesystem::remove_all(out);
  std::filesystem::create_directory(out);
  const auto start = std::chrono::steady_clock::now();
  for (const auto& [name, bytes] : files) {
    const int fd = ::open((out + "/" + name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    for (std::size_t at = 0; at < bytes.size(); at += kSectionBytes) {
      const std::size_t n = std::min<std::size_t>(kSectionBytes, bytes.size() - at);
      if (::pwrite(fd, bytes.data() + at, n, static_cast<off_t>(at)) < 0) std::abort();
    }
    if (durable && ::fdatasync(fd) != 0) std::abort();
    ::close(fd);
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return took.count();
}

// 1,000 files of 3 KB in a new directory `out`, each made unnamed, written and linked in; the
// seconds it took. Durable, the files are all written first and then each synced, and only
// then linked, the directory synced once at the end: no name reaches the disk before its
// data, with the fewest waits (one file's sync does not wait for the others' names).
double UnnamedLinkFloor(const std::string& out, const std::string& text, bool durable) {
  std::filesystem::remove_all(out);
  std::filesystem::create_directory(out);
  const auto start = std::chrono::steady_clock::now();
  std::vector<int> fds;
  auto link = [&](int fd, int i) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const std::string name = out + "/" + std::to_string(i) + ".msg";
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      std::abort();
    }
    ::close(fd);
  };
  for (int i = 1; i <= kSections; ++i) {
    const int fd = ::open(out.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0666);
    if (fd < 0 || ::write(fd, text.data(), text.size()) < 0) std::abort();
    if (durable) {
      fds.push_back(fd);
    } else {
      link(fd, i);
    }
  }
  if (durable) {
    for (const int fd : fds) {
      if (::fdatasync(fd) != 0) std::abort();
    }
    for (std::size_t i = 0; i < fds.size(); ++i) link(fds[i], static_cast<int>(i) + 1);
    const int dir = ::open(out.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir < 0 || ::fsync(dir) != 0) std::abort();
    ::close(dir);
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return took.count();
}

using bench::Median;

// The processor time (user and system) spent so far by this process or, `children`, by the
// programs it ran that have ended.
double CpuSeconds(bool children) {
  rusage use{};
  ::getrusage(children ? RUSAGE_CHILDREN : RUSAGE_SELF, &use);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(use.ru_utime) + seconds(use.ru_stime);
}

// A posting and its floor in turns, pair by pair on the same disk, so that the disk's drift
// (write-back, the journal) falls on both alike: the medians of each and of the pairs' ratios.
void BM_PostSectionsVsFloor(benchmark::State& state, Format f, bool durable) {
  testing::TempDir dir;
  WriteStation(dir, f);
  testing::WriteBytes(dir.Path("report.txt"), Text(std::size_t{kSections} * kSectionBytes));
  const std::string text = Text(kSectionBytes).substr(0, kSectionBytes);
  std::vector<std::string> args = {"-e", "BENCH", "-S", std::to_string(kSectionBytes),
                                   "report.txt"};
  if (!durable) args.insert(args.begin(), "--no-sync");
  const bool msg = f.word == std::string("Msg");
  const Files files = msg ? Files{} : PostedFiles(dir.path(), args);
  if (!msg && files.empty()) {
    state.SkipWithError("tovik-post failed");
    return;
  }
  std::vector<double> posts, floors, ratios, cpu_ratios;
  for (auto _ : state) {
    const double floor_cpu = CpuSeconds(false);
    const double floor = msg ? UnnamedLinkFloor(dir.Path("floor"), text, durable)
                             : PwriteFloor(dir.Path("floor"), files, durable);
    const double floor_cpu_took = CpuSeconds(false) - floor_cpu;
    std::filesystem::remove_all(dir.Path("msgbase"));
    const double post_cpu = CpuSeconds(true);
    const auto start = std::chrono::steady_clock::now();
    if (RunPost(dir.path(), args) != 0) {
      state.SkipWithError("tovik-post failed");
      return;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
    posts.push_back(took.count());
    floors.push_back(floor);
    ratios.push_back(took.count() / floor);
    if (floor_cpu_took > 0) cpu_ratios.push_back((CpuSeconds(true) - post_cpu) / floor_cpu_took);
  }
  state.counters["post_ms"] = Median(posts) * 1000;
  state.counters["floor_ms"] = Median(floors) * 1000;
  state.counters["ratio"] = Median(ratios);
  state.counters["cpu_ratio"] = Median(cpu_ratios);
}

const bool kRegistered = [] {
  for (const Format& f : kFormats) {
    for (const bool durable : {true, false}) {
      benchmark::RegisterBenchmark(
          (std::string("BM_PostSectionsVsFloor/") + f.word + (durable ? "/durable" : "/nosync"))
              .c_str(),
          BM_PostSectionsVsFloor, f, durable)
          ->UseManualTime()
          ->Iterations(21)
          ->Unit(benchmark::kMillisecond);
    }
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

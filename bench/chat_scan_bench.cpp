// Scanning a large chat log: the scanner against `wc -l` on the same file, in one run.
// Three logs: one of many short chats, mostly old (passed over) with a recent one now and
// then; one of many old chats of 40 lines, all passed over; one of few long chats, most of
// them old. The few chats' log is scanned (the recent chats found and read through to their
// ends) and reported (their lines copied into a report file, beside the floor of writing those
// bytes alone).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "chat/chat_report.h"
#include "chat/chat_scanner.h"
#include "support/cp866.h"
#include "support/posix_platform.h"
#include "testing/test_platform.h"
#include "testing/test_util.h"

namespace tovik {
namespace {

constexpr std::int64_t kLogBytes = 210LL * 1024 * 1024;
const DateTimeRec kToday{2026, 12, 22, 0, 0, 0};

const std::string kBegun(" - Диалог начат ---"_cp866), kEnded(" Диалог закончен"_cp866);
const std::string kMonths[12] = {
    std::string("Янв"_cp866),      std::string("Фев"_cp866),      std::string("Ма"_cp866) + "p",
    std::string("Ап"_cp866) + "p", std::string("Май"_cp866),      std::string("Июн"_cp866),
    std::string("Июл"_cp866),      std::string("Авг"_cp866),      std::string("Сен"_cp866),
    std::string("Окт"_cp866),      "H" + std::string("оя"_cp866), std::string("Дек"_cp866)};
const std::string kRecentDate = "22 " + kMonths[11] + " 26";

std::string BeginMarker(const std::string& date, long n) {
  return "--- [" + date + " 12:00:00]" + kBegun + "\n[Sysop Number " + std::to_string(n % 977) +
         ", 2:50" + std::to_string(n % 100) + "/" + std::to_string(n % 3000) + ".0]\n";
}

std::string EndMarker(const std::string& date, long n) {
  return "--- [" + date + " 12:" + std::to_string(10 + n % 50) + ":00]" + kEnded + "\n";
}

// Builds a chat log once per process; `fill(chunk)` adds the next part of it.
struct BenchLog {
  testing::TempDir dir;
  std::string path;
  std::int64_t size = 0;

  template <typename Fill>
  explicit BenchLog(Fill fill) {
    path = dir.Path("chat.log");
    std::FILE* out = std::fopen(path.c_str(), "wb");
    std::string chunk;
    while (size < kLogBytes) {
      chunk.clear();
      fill(chunk);
      std::fwrite(chunk.data(), 1, chunk.size(), out);
      size += static_cast<std::int64_t>(chunk.size());
    }
    std::fclose(out);
  }
};

// 1000 chats a part: a few chats a day on old days, a recent one now and then; 4 to 40 lines
// each.
void ManyChats(std::string& chunk) {
  static long n = 0;
  for (int i = 0; i < 1000; ++i, ++n) {
    long day = n / 3;
    std::string date = n % 500 == 0
                           ? kRecentDate
                           : std::to_string(1 + day % 28) + " " + kMonths[(day / 28) % 12] + " 25";
    chunk += BeginMarker(date, n);
    for (long k = 0, lines = 4 + (n * 7919) % 37; k < lines; ++k) {
      chunk += k % 2 ? " Hello! How is the mail flowing, any problems with the echoes?\r\n"
                     : " All fine here, the tosser runs every ten minutes.\r\n";
    }
    chunk += EndMarker(date, n);
  }
}

// 1000 chats a part, three a day, all of them long past; 40 lines each.
void OldChats(std::string& chunk) {
  static long n = 0;
  for (int i = 0; i < 1000; ++i, ++n) {
    long day = n / 3;
    std::string date = std::to_string(1 + day % 28) + " " + kMonths[(day / 28) % 12] + " 25";
    chunk += BeginMarker(date, n);
    for (long k = 0; k < 40; ++k) {
      chunk += k % 2 ? " Hello! How is the mail flowing, any problems with the echoes?\r\n"
                     : " All fine here, the tosser runs every ten minutes.\r\n";
    }
    chunk += EndMarker(date, n);
  }
}

constexpr int kFewChats = 20;
constexpr std::int64_t kFewChatBytes = kLogBytes / kFewChats;

// One long chat a part, every tenth of them recent. Their lines hold what a marker begins
// with: dashes and brackets, and now and then a line that starts like a marker but is none.
void FewChats(std::string& chunk) {
  static long n = 0;
  static const std::string lines[] = {
      " Hello! How is the mail flowing - any problems with the echoes?\r\n",
      " All fine here, the tosser runs every ten minutes [cron].\r\n",
      " The nodelist -- segment 5020 -- came in late again today.\r\n",
      " Ok.\r\n",
  };
  std::string date =
      n % 10 == 3 ? kRecentDate : std::to_string(1 + n % 28) + " " + kMonths[n % 12] + " 25";
  chunk += BeginMarker(date, n);
  for (long k = 0; static_cast<std::int64_t>(chunk.size()) < kFewChatBytes; ++k) {
    chunk += k % 1000 == 999 ? "--- bye for now, back in a minute\r\n" : lines[k % 4];
  }
  chunk += EndMarker(date, n);
  ++n;
}

BenchLog& Log() {
  static BenchLog log(ManyChats);
  return log;
}

BenchLog& OldLog() {
  static BenchLog log(OldChats);
  return log;
}

BenchLog& FewLog() {
  static BenchLog log(FewChats);
  return log;
}

long PeakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Finds the chats of `log`; each recent one is read through to its end marker.
std::int64_t ScanOnce(const BenchLog& log, LogFile& quiet) {
  ChatConfig config;
  config.ChatLog = log.path;
  std::int64_t chats = 0;
  ChatScanner scanner(config, quiet, kToday);
  scanner.ScanChatLog([&chats](ChatScanner& s) {
    ++chats;
    s.SkipToChatEnd();
  });
  return chats;
}

void Scan(benchmark::State& state, const BenchLog& log) {
  testing::TestPlatform os;  // the console is kept in os.console, off the screen
  LogFile quiet(os);
  long rss_before = PeakRssKb();
  std::int64_t chats = 0;
  for (auto _ : state) chats += ScanOnce(log, quiet);
  state.SetBytesProcessed(state.iterations() * log.size);
  state.counters["recent_chats"] = static_cast<double>(chats / state.iterations());
  state.counters["rss_growth_kb"] = static_cast<double>(PeakRssKb() - rss_before);
}

void BM_ScanChatLog(benchmark::State& state) { Scan(state, Log()); }
void BM_ScanOldChats(benchmark::State& state) { Scan(state, OldLog()); }
void BM_ScanFewChats(benchmark::State& state) { Scan(state, FewLog()); }

struct Reports {
  std::int64_t chats = 0;
  std::int64_t bytes = 0;  // of all the reports written
  bool written = true;
};

// Finds the chats of `log` and copies each recent one's lines into the report file `name`,
// made afresh for each chat, as a run writes them.
Reports ReportOnce(const BenchLog& log, LogFile& quiet, Platform& disk, const std::string& name) {
  ChatConfig config;
  config.ChatLog = log.path;
  TextFile report(disk);
  Reports out;
  ChatScanner scanner(config, quiet, kToday);
  scanner.ScanChatLog([&](ChatScanner& s) {
    ++out.chats;
    if (!report.Create(name) || !CopyChatLines(s, report) || !report.Close()) {
      out.written = false;
    }
    out.bytes += static_cast<std::int64_t>(std::filesystem::file_size(name));
  });
  return out;
}

Reports g_reports;  // what one report run of the few chats' log wrote

void BM_ReportFewChats(benchmark::State& state) {
  BenchLog& log = FewLog();
  testing::TestPlatform os;
  LogFile quiet(os);
  PosixPlatform disk;
  long rss_before = PeakRssKb();
  for (auto _ : state) {
    g_reports = ReportOnce(log, quiet, disk, log.dir.Path("report.txt"));
    if (!g_reports.written) state.SkipWithError("report not written");
  }
  state.SetBytesProcessed(state.iterations() * log.size);
  state.counters["recent_chats"] = static_cast<double>(g_reports.chats);
  state.counters["report_mb"] = static_cast<double>(g_reports.bytes) / (1024.0 * 1024.0);
  state.counters["rss_growth_kb"] = static_cast<double>(PeakRssKb() - rss_before);
}

// What writing the reports' bytes alone costs: as many files of as many bytes, in pieces of
// the text output's size, each made afresh.
void BM_WriteReportFloor(benchmark::State& state) {
  BenchLog& log = FewLog();
  if (g_reports.chats == 0) {
    testing::TestPlatform os;
    LogFile quiet(os);
    PosixPlatform disk;
    g_reports = ReportOnce(log, quiet, disk, log.dir.Path("report.txt"));
  }
  const std::string piece(64 * 1024, 'x');
  const std::string name = log.dir.Path("floor.txt");
  const std::int64_t each = g_reports.chats > 0 ? g_reports.bytes / g_reports.chats : 0;
  for (auto _ : state) {
    for (std::int64_t r = 0; r < g_reports.chats; ++r) {
      std::FILE* out = std::fopen(name.c_str(), "wb");
      std::setvbuf(out, nullptr, _IONBF, 0);
      for (std::int64_t left = each; left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(left, 64 * 1024));
        std::fwrite(piece.data(), 1, n, out);
        left -= static_cast<std::int64_t>(n);
      }
      std::fclose(out);
    }
  }
  state.counters["report_mb"] = static_cast<double>(g_reports.bytes) / (1024.0 * 1024.0);
}

void WcL(benchmark::State& state, const BenchLog& log) {
  std::string command = "wc -l < '" + log.path + "' > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("wc -l failed");
  }
  state.SetBytesProcessed(state.iterations() * log.size);
}

void BM_WcL(benchmark::State& state) { WcL(state, Log()); }
void BM_WcL_OldChats(benchmark::State& state) { WcL(state, OldLog()); }
void BM_WcL_FewChats(benchmark::State& state) { WcL(state, FewLog()); }

BENCHMARK(BM_WcL)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ScanChatLog)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_WcL_OldChats)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ScanOldChats)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_WcL_FewChats)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ScanFewChats)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ReportFewChats)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_WriteReportFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Keeps each row's time (ms) for the ratios printed after the table.
std::map<std::string, double> g_ms;

class Summary : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const std::string name = run.benchmark_name();
      g_ms[name.substr(0, name.find('/'))] = run.GetAdjustedRealTime();  // the unit is ms
    }
  }
};

void PrintRatio(const char* what, const char* a, const char* b, const char* b2 = nullptr) {
  if (!g_ms.count(a) || !g_ms.count(b) || (b2 != nullptr && !g_ms.count(b2))) return;
  const double against = g_ms[b] + (b2 != nullptr ? g_ms[b2] : 0);
  std::printf("%s: %.1f ms against %.1f ms, time ratio %.2f\n", what, g_ms[a], against,
              g_ms[a] / against);
}

}  // namespace
}  // namespace tovik

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Both logs are built before anything is timed.
  std::printf("chat logs: %.1f MB of many chats, %.1f MB of old chats, %.1f MB of few\n",
              static_cast<double>(tovik::Log().size) / (1024.0 * 1024.0),
              static_cast<double>(tovik::OldLog().size) / (1024.0 * 1024.0),
              static_cast<double>(tovik::FewLog().size) / (1024.0 * 1024.0));
  tovik::Summary reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  tovik::PrintRatio("many chats, scan / wc -l", "BM_ScanChatLog", "BM_WcL");
  tovik::PrintRatio("old chats, scan / wc -l", "BM_ScanOldChats", "BM_WcL_OldChats");
  tovik::PrintRatio("few chats, scan / wc -l", "BM_ScanFewChats", "BM_WcL_FewChats");
  tovik::PrintRatio("few chats, report / wc -l", "BM_ReportFewChats", "BM_WcL_FewChats");
  tovik::PrintRatio("few chats, report / (wc -l + writing the report alone)", "BM_ReportFewChats",
                    "BM_WcL_FewChats", "BM_WriteReportFloor");
  benchmark::Shutdown();
  return 0;
}

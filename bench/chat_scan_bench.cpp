// Scanning a large chat log: the scanner against `wc -l` on the same file, in one run.
// Two logs: one of many short chats, mostly old (passed over) with a recent one now and then;
// one of few long chats, most of them old, whose recent ones are copied into a report file.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "chat/chat_report.h"
#include "chat/chat_scanner.h"
#include "support/cp866.h"
#include "support/posix_platform.h"
#include "support/test_util.h"
#include "testing/test_platform.h"

namespace tovik {
namespace {

constexpr std::int64_t kLogBytes = 210LL * 1024 * 1024;
const DateParts kToday{2026, 12, 22, 0, 0, 0};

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

BenchLog& FewLog() {
  static BenchLog log(FewChats);
  return log;
}

long PeakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double g_scan_mb_s = 0, g_wc_mb_s = 0, g_few_mb_s = 0, g_few_wc_mb_s = 0;

void BM_ScanChatLog(benchmark::State& state) {
  BenchLog& log = Log();
  ChatConfig config;
  config.ChatLog = log.path;
  testing::TestPlatform os;  // the console is kept in os.console, off the screen
  LogFile quiet(os);
  long rss_before = PeakRssKb();
  std::int64_t chats = 0;
  for (auto _ : state) {
    ChatScanner scanner(config, quiet, kToday);
    scanner.ScanChatLog([&chats](ChatScanner& s) {
      ++chats;
      s.SkipToChatEnd();
    });
  }
  state.SetBytesProcessed(state.iterations() * log.size);
  state.counters["recent_chats"] = static_cast<double>(chats / state.iterations());
  state.counters["rss_growth_kb"] = static_cast<double>(PeakRssKb() - rss_before);
}

// The recent chats' lines go into a report file, as a run writes them.
void BM_ScanFewChats(benchmark::State& state) {
  BenchLog& log = FewLog();
  ChatConfig config;
  config.ChatLog = log.path;
  testing::TestPlatform os;
  LogFile quiet(os);
  PosixPlatform disk;
  TextFile report(disk, log.dir.Path("report.txt"));
  long rss_before = PeakRssKb();
  std::int64_t chats = 0;
  for (auto _ : state) {
    ChatScanner scanner(config, quiet, kToday);
    scanner.ScanChatLog([&](ChatScanner& s) {
      ++chats;
      if (report.Rewrite() != io::kOk || !CopyChatLines(s, report) || report.Close() != io::kOk) {
        state.SkipWithError("report not written");
      }
    });
  }
  state.SetBytesProcessed(state.iterations() * log.size);
  state.counters["recent_chats"] = static_cast<double>(chats / state.iterations());
  state.counters["rss_growth_kb"] = static_cast<double>(PeakRssKb() - rss_before);
}

void WcL(benchmark::State& state, const BenchLog& log) {
  std::string command = "wc -l < '" + log.path + "' > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("wc -l failed");
  }
  state.SetBytesProcessed(state.iterations() * log.size);
}

void BM_WcL(benchmark::State& state) { WcL(state, Log()); }
void BM_WcL_FewChats(benchmark::State& state) { WcL(state, FewLog()); }

BENCHMARK(BM_WcL)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ScanChatLog)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_WcL_FewChats)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ScanFewChats)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Prints both throughputs side by side after the table.
class Summary : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      double seconds = run.GetAdjustedRealTime() / 1000.0;  // the unit is milliseconds
      const std::string name = run.benchmark_name();
      const bool few = name.find("Few") != std::string::npos;
      double mb_s =
          static_cast<double>((few ? FewLog() : Log()).size) / (1024.0 * 1024.0) / seconds;
      if (name.starts_with("BM_WcL")) (few ? g_few_wc_mb_s : g_wc_mb_s) = mb_s;
      if (name.starts_with("BM_Scan")) (few ? g_few_mb_s : g_scan_mb_s) = mb_s;
    }
  }
};

void PrintRatio(const char* what, double scan, double wc) {
  std::printf("%s: scan %.0f MB/s, wc -l %.0f MB/s, ratio %.2f\n", what, scan, wc,
              wc > 0 ? scan / wc : 0);
}

}  // namespace
}  // namespace tovik

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Both logs are built before anything is timed.
  std::printf("chat logs: %.1f MB of many chats, %.1f MB of few\n",
              static_cast<double>(tovik::Log().size) / (1024.0 * 1024.0),
              static_cast<double>(tovik::FewLog().size) / (1024.0 * 1024.0));
  tovik::Summary reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  tovik::PrintRatio("many chats", tovik::g_scan_mb_s, tovik::g_wc_mb_s);
  tovik::PrintRatio("few chats", tovik::g_few_mb_s, tovik::g_few_wc_mb_s);
  benchmark::Shutdown();
  return 0;
}

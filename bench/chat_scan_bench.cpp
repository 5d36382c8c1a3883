// Scanning a large chat log: the scanner against `wc -l` on the same file, in one run.
// The log is mostly old chats (passed over) with a recent one now and then.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "chat/chat_scanner.h"
#include "support/cp866.h"
#include "support/test_util.h"
#include "testing/test_platform.h"

namespace tovik {
namespace {

constexpr std::int64_t kLogBytes = 210LL * 1024 * 1024;
const DateParts kToday{2026, 12, 22, 0, 0, 0};

// Builds the chat log once per process; returns its path and size.
struct BenchLog {
  testing::TempDir dir;
  std::string path;
  std::int64_t size = 0;

  BenchLog() {
    path = dir.Path("chat.log");
    std::FILE* out = std::fopen(path.c_str(), "wb");
    const std::string begun(" - Диалог начат ---"_cp866), ended(" Диалог закончен"_cp866);
    const std::string months[12] = {
        std::string("Янв"_cp866),      std::string("Фев"_cp866),      std::string("Ма"_cp866) + "p",
        std::string("Ап"_cp866) + "p", std::string("Май"_cp866),      std::string("Июн"_cp866),
        std::string("Июл"_cp866),      std::string("Авг"_cp866),      std::string("Сен"_cp866),
        std::string("Окт"_cp866),      "H" + std::string("оя"_cp866), std::string("Дек"_cp866)};
    const std::string recent_date = "22 " + months[11] + " 26";
    std::string chunk;
    long n = 0;
    while (size < kLogBytes) {
      chunk.clear();
      for (int i = 0; i < 1000; ++i, ++n) {
        // A few chats a day on old days, a recent one now and then; 4 to 40 lines each.
        long day = n / 3;
        std::string date =
            n % 500 == 0 ? recent_date
                         : std::to_string(1 + day % 28) + " " + months[(day / 28) % 12] + " 25";
        chunk += "--- [" + date + " 12:00:00]" + begun + "\n[Sysop Number " +
                 std::to_string(n % 977) + ", 2:50" + std::to_string(n % 100) + "/" +
                 std::to_string(n % 3000) + ".0]\n";
        for (long k = 0, lines = 4 + (n * 7919) % 37; k < lines; ++k) {
          chunk += k % 2 ? " Hello! How is the mail flowing, any problems with the echoes?\r\n"
                         : " All fine here, the tosser runs every ten minutes.\r\n";
        }
        chunk += "--- [" + date + " 12:" + std::to_string(10 + n % 50) + ":00]" + ended + "\n";
      }
      std::fwrite(chunk.data(), 1, chunk.size(), out);
      size += static_cast<std::int64_t>(chunk.size());
    }
    std::fclose(out);
  }
};

BenchLog& Log() {
  static BenchLog log;
  return log;
}

long PeakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double g_scan_mb_s = 0, g_wc_mb_s = 0;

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

void BM_WcL(benchmark::State& state) {
  BenchLog& log = Log();
  std::string command = "wc -l < '" + log.path + "' > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("wc -l failed");
  }
  state.SetBytesProcessed(state.iterations() * log.size);
}

BENCHMARK(BM_WcL)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ScanChatLog)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Prints both throughputs side by side after the table.
class Summary : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      double seconds = run.GetAdjustedRealTime() / 1000.0;  // the unit is milliseconds
      double mb_s = static_cast<double>(Log().size) / (1024.0 * 1024.0) / seconds;
      if (run.benchmark_name().starts_with("BM_WcL")) g_wc_mb_s = mb_s;
      if (run.benchmark_name().starts_with("BM_ScanChatLog")) g_scan_mb_s = mb_s;
    }
  }
};

}  // namespace
}  // namespace tovik

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  tovik::Log();  // build the log before anything is timed
  std::printf("chat log: %.1f MB\n", static_cast<double>(tovik::Log().size) / (1024.0 * 1024.0));
  tovik::Summary reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("scan %.0f MB/s, wc -l %.0f MB/s, ratio %.2f\n", tovik::g_scan_mb_s, tovik::g_wc_mb_s,
              tovik::g_wc_mb_s > 0 ? tovik::g_scan_mb_s / tovik::g_wc_mb_s : 0);
  benchmark::Shutdown();
  return 0;
}

// Looking one area up in a station's hpt configuration: a main file with the usual frame
// lines that includes 20 area files through a variable path, the sought area the last line
// of the last file, so the whole tree is read. The area count is varied to show that the cost
// grows with the lines read and nothing else; 5000 areas is a large station.

#include <benchmark/benchmark.h>

#include <string>

#include "poster/poster.h"
#include "support/platform.h"
#include "testing/test_platform.h"
#include "testing/test_util.h"

namespace tovik {
namespace {

constexpr int kAreaFiles = 20;

std::string Tag(int file, int area) {
  return "FIDO.AREA" + std::to_string(file) + "." + std::to_string(area);
}

std::string AreaLine(int file, int area) {
  const std::string tag = Tag(file, area);
  return "EchoArea " + tag + " /home/fido/msgbase/" + tag + " -b Jam -a 2:5020/9999 -d \"Area " +
         std::to_string(area) + " of file " + std::to_string(file) +
         "\" -dupeCheck move 2:5020/1 2:5020/2 2:5020/3\n";
}

void BM_FindAreaInTree(benchmark::State& state) {
  const int areas = static_cast<int>(state.range(0));
  const int per_file = areas / kAreaFiles;
  testing::TempDir dir;
  std::string main =
      "# hpt configuration\nName Bench Station\nSysop Somebody\nAddress 2:5020/9999\n"
      "set AREADIR=" +
      dir.path() + "\nEchoAreaDefaults -b Squish -a 2:5020/9999\n";
  for (int f = 0; f < kAreaFiles; ++f) {
    std::string text = "# areas, part " + std::to_string(f) + "\n";
    for (int a = 0; a < per_file; ++a) text += AreaLine(f, a);
    testing::WriteBytes(dir.Path("areas" + std::to_string(f)), text);
    main += "if [module]==hpt\ninclude [AREADIR]/areas" + std::to_string(f) + "\nendif\n";
  }
  testing::WriteBytes(dir.Path("hpt.cfg"), main);

  testing::TestPlatform os;  // keeps the "found in" line off the screen
  LogFile log(os);
  Poster poster(log);
  poster.Init();
  poster.Settings.HptConfig = dir.Path("hpt.cfg");
  poster.Job->AreaTag = Tag(kAreaFiles - 1, per_file - 1);
  for (auto _ : state) {
    poster.ResolveArea();
    benchmark::DoNotOptimize(poster.Job->BasePath);
    os.console.clear();
  }
  if (poster.Job->BasePath.empty()) state.SkipWithError("area not found");
  state.SetComplexityN(areas);
  state.SetItemsProcessed(state.iterations() * areas);  // area lines read
}
BENCHMARK(BM_FindAreaInTree)
    ->Arg(1250)
    ->Arg(5000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
}  // namespace tovik

BENCHMARK_MAIN();

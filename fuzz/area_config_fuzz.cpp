// Looks an area up in a tosser configuration made of the fuzzer's bytes, read once as an hpt
// configuration and once as a Squish one. The first line of the input is the area tag, the
// rest is the configuration file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "poster/area_config.h"
#include "poster/poster.h"
#include "support/platform.h"
#include "testing/mem_platform.h"
#include "testing/test_platform.h"

namespace {

// The in-memory files and the captured console, made once and emptied for every input.
struct Sandbox {
  tovik::testing::MemPlatform files;
  tovik::testing::TestPlatform os{files};
};

Sandbox& FreshSandbox() {
  static Sandbox box;
  box.files.Clear();
  box.os.console.clear();
  box.os.errors.clear();
  box.os.SetClock(tovik::ClockTime{2026, 12, 22, 2, 12, 0, 0, 0});
  return box;
}

// A found area always has a base type the factory knows, and its path is one word of a line.
void CheckJob(const tovik::PostJob& job) {
  const std::string& type = job.BaseType;
  if (!(type.empty() || type == "S" || type == "M" || type == "J")) std::abort();
  if (!job.BasePath.empty() && type.empty()) std::abort();
  if (job.BasePath.find_first_of(" \t\r\n") != std::string::npos) std::abort();
  if (job.BasePath.size() > 255 || job.AreaDescription.size() > 255) std::abort();
}

void Search(tovik::Platform& os, const std::string& path, const std::string& tag, bool hpt) {
  tovik::Poster poster(os);
  poster.Init();
  poster.Job->AreaTag = tag;
  if (hpt) {
    poster.HptConfig = path;
  } else {
    poster.SquishConfig = path;
  }
  poster.ResolveArea();
  CheckJob(*poster.Job);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 16) return 0;
  static const std::string path = "/mem/tosser.cfg";

  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t line_end = bytes.find('\n');
  std::string tag(bytes.substr(0, line_end == std::string_view::npos ? 0 : line_end));
  if (tag.size() > 64) return 0;
  const std::string_view config =
      line_end == std::string_view::npos ? bytes : bytes.substr(line_end + 1);
  Sandbox& box = FreshSandbox();
  box.files.PutFile(path, std::string(config));

  Search(box.os, path, tag, true);
  Search(box.os, path, tag, false);
  return 0;
}

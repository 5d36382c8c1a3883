// Looks an area up in a tosser configuration tree made of the fuzzer's bytes, read once as
// an hpt configuration and once as a Squish one, and walks the same tree with the bare
// configuration reader. The first line of the input is the area tag; the rest is split into
// up to four files f0 .. f3 at lines that read "@@", f0 being the main file. The files lie in
// the (in-memory) current directory, so "include f1" reaches the next one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "poster/area_config.h"
#include "poster/poster.h"
#include "poster/tosser_config.h"
#include "support/log_file.h"
#include "testing/sandbox.h"

namespace {

constexpr int kFiles = 4;

// A found area always has a base type the factory knows, and its path is one word of a line.
void CheckJob(const tovik::PostJob& job) {
  const std::string& type = job.BaseType;
  if (!(type.empty() || type == "S" || type == "M" || type == "J")) std::abort();
  if (!job.BasePath.empty() && type.empty()) std::abort();
  if (job.BasePath.find_first_of(" \t\r\n") != std::string::npos) std::abort();
  if (job.BasePath.size() > 255 || job.AreaDescription.size() > 255) std::abort();
}

void Search(tovik::Platform& os, const std::string& path, const std::string& tag, bool hpt) {
  tovik::LogFile log(os);
  tovik::Poster poster(log);
  poster.Init();
  poster.Job->AreaTag = tag;
  if (hpt) {
    poster.Settings.HptConfig = path;
  } else {
    poster.Settings.SquishConfig = path;
  }
  poster.ResolveArea();
  CheckJob(*poster.Job);
}

// Every line of the tree is handed on at most once (no file is read twice, however the
// includes loop), and none is longer than a text may be.
void Walk(tovik::Platform& os, const std::string& path, tovik::ConfigLanguage language) {
  tovik::LogFile log(os);
  tovik::TosserConfigReader reader(log, language);
  std::set<std::pair<std::string, int>> seen;
  reader.Read(path, [&](std::string_view line) {
    if (line.size() > 255) std::abort();
    if (!seen.emplace(reader.File(), reader.Line()).second) std::abort();
    return false;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 16) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t line_end = bytes.find('\n');
  std::string tag(bytes.substr(0, line_end == std::string_view::npos ? 0 : line_end));
  if (tag.size() > 64) return 0;
  tovik::testing::Sandbox& box = tovik::testing::FreshSandbox();
  std::string_view rest = line_end == std::string_view::npos ? bytes : bytes.substr(line_end + 1);
  for (int i = 0; i < kFiles; ++i) {
    std::string_view text = rest;
    const std::size_t split = i + 1 < kFiles ? rest.find("\n@@\n") : std::string_view::npos;
    if (split != std::string_view::npos) {
      text = rest.substr(0, split + 1);
      rest = rest.substr(split + 4);
    } else {
      rest = {};
    }
    box.files.PutFile("f" + std::to_string(i), std::string(text));
  }

  const std::string main = "f0";
  Search(box.os, main, tag, true);
  Search(box.os, main, tag, false);
  Walk(box.os, main, tovik::ConfigLanguage::kHpt);
  Walk(box.os, main, tovik::ConfigLanguage::kSquish);
  return 0;
}

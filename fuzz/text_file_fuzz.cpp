// Reads the fuzzer's bytes as a text file in the ways the program reads text files (line by
// line with ReadLine, as views with NextLine, passing over lines with NextLineWhere, many plain
// lines at a time into a message text with AppendPlainLines) and checks them against the line
// rules spelled out byte by byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "support/platform.h"
#include "support/text_file.h"
#include "testing/sandbox.h"
#include "testing/test_util.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 20) return 0;
  static const std::string path = "/mem/t.txt";
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  tovik::testing::Sandbox& box = tovik::testing::FreshSandbox();
  box.files.PutFile(path, bytes);
  const std::vector<std::string> model = tovik::testing::ModelLines(bytes);

  tovik::TextFile file(box.os);
  if (!file.OpenToRead(path)) std::abort();
  std::vector<std::string> read;
  std::string line;
  while (!file.Eof()) {
    if (!file.ReadLine(line)) std::abort();
    read.push_back(line);
  }
  if (read != model) std::abort();

  if (!file.OpenToRead(path)) std::abort();
  std::vector<std::string> viewed;
  std::string_view view;
  while (file.NextLine(view)) viewed.emplace_back(view);
  if (viewed != model) std::abort();

  // Mixed with ReadLine, the passing-over read still sees every line once.
  if (!file.OpenToRead(path)) std::abort();
  std::vector<std::string> mixed;
  std::size_t n = 0;
  auto every_third = [&](std::string_view l) {
    mixed.emplace_back(l);
    return ++n % 3 == 0;
  };
  while (file.NextLineWhere(view, every_third)) {
    if (file.Eof()) break;
    if (!file.ReadLine(line)) std::abort();
    mixed.push_back(line);
  }
  if (mixed != model) std::abort();

  // Taken into a message text, each line with a CR for its end, many plain lines at a time and
  // the others by NextLine, in sections of a few hundred bytes: the same lines, and a byte
  // above 127 or a NUL among those taken many at a time is always told.
  if (!file.OpenToRead(path)) std::abort();
  std::string text, expected;
  for (const std::string& l : model) expected += l + '\r';
  const std::int64_t limit = size > 0 ? 64 + data[0] * 4 : 300;
  std::int64_t section = 0;
  for (;;) {
    if (section > limit) section = 0;
    const std::size_t before = text.size();
    bool high = false, nul = false;
    std::size_t last = 0;
    if (file.AppendPlainLines(text, limit, &section, '\x01', &high, &nul, &last) > 0) {
      const std::string_view taken = std::string_view(text).substr(before);
      if (taken.empty() || taken.back() != '\r') std::abort();
      for (const char c : taken) {
        if ((static_cast<unsigned char>(c) > 127 && !high) || (c == '\0' && !nul)) std::abort();
      }
      const std::size_t cr =
          text.size() >= 2 ? text.rfind('\r', text.size() - 2) : std::string::npos;
      if (last != (cr == std::string::npos ? 0 : cr + 1) || last < before) std::abort();
      continue;
    }
    if (!file.NextLine(view)) break;
    text.append(view);
    text += '\r';
    section += static_cast<std::int64_t>(view.size()) + 2;
  }
  if (text != expected) std::abort();

  // Searching for the lines that begin with '-', or with "-a"/"-A" (blanks aside), finds
  // exactly those.
  for (std::size_t length : {1, 2}) {
    auto dash = [length](std::string_view l) {
      std::size_t at = l.find_first_not_of(" \t");
      return at != std::string_view::npos && l[at] == '-' &&
             (length == 1 || (at + 1 < l.size() && (l[at + 1] | 0x20) == 'a'));
    };
    std::vector<std::string> dashes, searched;
    for (const std::string& l : model) {
      if (dash(l)) dashes.push_back(l);
    }
    tovik::LineStarts starts;
    starts.AddBeginning(length,
                        [](std::size_t j) { return std::string_view(j == 0 ? "-" : "aA"); });
    if (!file.OpenToRead(path)) std::abort();
    while (file.NextLineWhere(view, starts, dash)) searched.emplace_back(view);
    if (searched != dashes) std::abort();
  }
  return 0;
}

// tovik-dump: lists or prints the messages of an area, read only (see tools/dump.h).
#include <algorithm>
#include <string>
#include <vector>

#include "support/posix_platform.h"
#include "tools/dump.h"

int main(int argc, char** argv) {
  tovik::PosixPlatform platform;
  std::vector<std::string> args(argv + 1, argv + argc);
  // --utf8 asks for UTF-8 whatever the locale says.
  if (std::find(args.begin(), args.end(), "--utf8") != args.end()) {
    platform.Console().charset = tovik::Charset::kUtf8;
  }
  return tovik::RunDump(platform, args);
}

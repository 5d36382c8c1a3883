// tovik-dump: lists or prints the messages of an area, read only (see tools/dump.h).
#include <string>
#include <vector>

#include "support/posix_platform.h"
#include "tools/dump.h"

int main(int argc, char** argv) {
  tovik::PosixPlatform platform;
  std::vector<std::string> args(argv + 1, argv + argc);
  return tovik::RunDump(platform, args);
}

// In-memory files and a captured console for a fuzz target, made once and emptied again for
// every input, with the clock set back to the same start, so that every run repeats exactly
// and nothing reaches the disk or the screen.
#pragma once

#include "support/mem_platform.h"
#include "testing/test_platform.h"

namespace tovik::testing {

struct Sandbox {
  MemPlatform files;
  TestPlatform os{files};
};

inline Sandbox& FreshSandbox() {
  static Sandbox box;
  box.files.Clear();
  box.os.console.clear();
  box.os.errors.clear();
  box.os.SetClock(DateTimeRec{2026, 12, 22, 2, 12, 0, 0, 0});
  return box;
}

}  // namespace tovik::testing

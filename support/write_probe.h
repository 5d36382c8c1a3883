// Whether a file could be made, changed or removed, asked without changing anything: for a
// dry run that is to say what the real run would meet, and for an error that is to say why.
#pragma once

#include <string>

#include "support/platform.h"

namespace tovik {

// The errno that writing would meet, 0 when it would not fail. An existing file (not
// `removed`) is opened to write without being cut; for a new or removed name, or a
// directory, the nearest directory there is tried with a file that has no name and is gone
// once closed. Where no such file can be made the answer is 0: the run itself will tell.
int WriteProbe(Platform& os, const std::string& path, bool existed, bool removed = false);

}  // namespace tovik

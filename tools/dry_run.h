// The end of a dry run: what the run would have written, told on standard output. The run
// itself went through a DryRunPlatform, so nothing reached the disk; here every file it
// would have changed is named, and every message it would have stored in an area is shown
// whole (header, control lines, text), as tovik-dump shows one.
#pragma once

#include <string>
#include <vector>

#include "support/dry_run_platform.h"

namespace tovik {

// `areas`: the area ids (format letter and base path) the run posted into. The text is
// written through the real platform's console. Every file the run would change, and each of
// `held` (files it opens to write without changing them, such as its lock), is tried as the
// real run would meet it; false when any of them could not be changed, each then named on
// standard error with the reason: the real run would fail.
bool ReportDryRun(DryRunPlatform& dry, const std::vector<std::string>& areas,
                  const std::vector<std::string>& held = {});

// The same text, for tests; `failures` gets the lines for standard error.
std::string DryRunReport(DryRunPlatform& dry, const std::vector<std::string>& areas,
                         const std::vector<std::string>& held = {},
                         std::vector<std::string>* failures = nullptr);

}  // namespace tovik

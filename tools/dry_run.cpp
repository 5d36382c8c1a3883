#include "tools/dry_run.h"

#include <set>

#include "support/text.h"
#include "tools/dump.h"

namespace tovik {

std::string DryRunReport(DryRunPlatform& dry, const std::vector<std::string>& areas) {
  std::string out = "Dry run: nothing was written.\n";
  const auto changes = dry.Changes();
  if (changes.empty()) out += "No file would change.\n";
  for (const auto& c : changes) {
    if (c.removed) {
      out += "would remove  " + c.path + "\n";
    } else if (c.stamped) {
      out += "would stamp   " + c.path + "\n";
    } else if (!c.existed) {
      out += "would make    " + c.path + " (" +
             NumToText(static_cast<std::int64_t>(c.bytes.size())) + " bytes)\n";
    } else {
      out += "would change  " + c.path + " (" +
             NumToText(static_cast<std::int64_t>(c.before.size())) + " -> " +
             NumToText(static_cast<std::int64_t>(c.bytes.size())) + " bytes)\n";
    }
  }
  if (!dry.Syncing()) {
    out += "Nothing would be waited for on the disk (SYNC No).\n";
  } else {
    for (const std::string& path : dry.Synced()) out += "would sync    " + path + "\n";
  }
  std::set<std::string> shown;
  for (const std::string& id : areas) {
    if (!shown.insert(id).second) continue;
    // The messages the area would hold that it does not hold now.
    DumpedArea before, after;
    std::string error;
    std::set<std::int32_t> old_numbers;
    if (ReadDumpArea(dry.Real(), id, 0, false, before, error)) {
      for (const auto& m : before.Messages) old_numbers.insert(m.Number);
    }
    if (!ReadDumpArea(dry, id, 0, true, after, error)) {
      out += "\nArea " + id + ": " + error + "\n";
      continue;
    }
    int count = 0;
    for (const auto& m : after.Messages) count += old_numbers.count(m.Number) ? 0 : 1;
    out += "\nArea " + id + ": " + NumToText(count) + " new message(s)\n";
    for (const auto& m : after.Messages) {
      if (old_numbers.count(m.Number)) continue;
      out += "\n" + MessageText(m);
    }
  }
  return out;
}

void ReportDryRun(DryRunPlatform& dry, const std::vector<std::string>& areas) {
  dry.ConsoleWrite(DryRunReport(dry, areas));
}

}  // namespace tovik

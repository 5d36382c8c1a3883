/*
 * Turns the changes a dry run gathered in memory into a text report and a pass or fail answer.
 * ReportDryRun calls DryRunReport, which probes on the real platform the paths that would change
 * or be held, lists the changes and syncs, then reads each area through both platforms to show its
 * new messages. Probe failures go into the text and also into a list, which ReportDryRun writes to
 * the error output and turns into its result.
 */
#include "tools/dry_run.h"

#include <cstring>
#include <set>

#include "support/text.h"
#include "support/write_probe.h"
#include "tools/dump.h"

namespace tovik {

std::string DryRunReport(DryRunPlatform& dry, const std::vector<std::string>& areas,
                         const std::vector<std::string>& held, std::vector<std::string>* failures) {
  std::string out = "Dry run: nothing was written.\n";
  const auto changes = dry.Changes();
  if (changes.empty()) out += "No file would change.\n";
  std::set<std::string> tried;
  auto check = [&](const std::string& path, bool existed, bool removed) {
    // Changes are probed before `held`, so a path in both is tried once, with the flags of its
    // change.
    if (!tried.insert(path).second) return;
    const int err = WriteProbe(dry.Real(), path, existed, removed);
    if (err == 0) return;
    const std::string why = std::strerror(err);
    out += "would FAIL    " + path + ": " + why + "\n";
    if (failures != nullptr) failures->push_back(path + " cannot be changed: " + why);
  };
  for (const auto& c : changes) check(c.path, c.existed, c.removed);
  for (const std::string& name : held) {
    // With /st as the current directory, "tovik.lock" becomes /st/tovik.lock.
    const std::string path =
        !name.empty() && name.front() == '/' ? name : dry.Real().CurrentDir() + "/" + name;
    FileInfo info;
    check(path, dry.Real().Stat(path, &info) == 0, false);
  }
  for (const auto& c : changes) {
    // The order matters: a removed file is reported as removed even if it was also stamped.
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
    // If the area cannot be read as it is now, the set stays empty and all its later messages
    // count as new.
    if (ReadDumpArea(dry.Real(), id, 0, false, before, error)) {
      for (const auto& m : before.Messages) old_numbers.insert(m.Number);
    }
    if (!ReadDumpArea(dry, id, 0, true, after, error)) {
      out += "\nArea " + id + ": " + error + "\n";
      continue;
    }
    int count = 0;
    // Messages are matched by number alone: 1, 2 before and 1, 2, 3 after give 1.
    for (const auto& m : after.Messages) count += old_numbers.count(m.Number) ? 0 : 1;
    out += "\nArea " + id + ": " + NumToText(count) + " new message(s)\n";
    for (const auto& m : after.Messages) {
      if (old_numbers.count(m.Number)) continue;
      out += "\n" + MessageText(m);
    }
  }
  return out;
}

bool ReportDryRun(DryRunPlatform& dry, const std::vector<std::string>& areas,
                  const std::vector<std::string>& held) {
  std::vector<std::string> failures;
  dry.ConsoleWrite(DryRunReport(dry, areas, held, &failures));
  for (const std::string& f : failures) {
    dry.ErrorWrite("Dry run: the real run would fail: " + f + "\n");
  }
  // Only failed probes make this false; an area that cannot be read shows in the report alone.
  return failures.empty();
}

}  // namespace tovik

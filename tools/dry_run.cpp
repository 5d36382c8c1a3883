#include "tools/dry_run.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <set>

#include "support/text.h"
#include "tools/dump.h"

namespace tovik {

namespace {

// Why the real run could not make, change or remove the file; empty when it could. Nothing
// is changed by asking: a file is opened to write without being cut, and a directory is
// tried with a file that has no name and is gone once closed.
std::string ChangeProblem(Platform& real, const std::string& path, bool existed, bool removed) {
  std::unique_ptr<File> file;
  if (existed && !removed) {
    OpenOptions options;
    options.access = OpenAccess::kWrite;
    const int err = real.Open(path, options, &file);
    return err == 0 ? std::string() : std::strerror(err);
  }
  // A new or removed name is a change of its directory: the nearest one there is.
  std::string dir = DirOf(path);
  FileInfo info;
  while (!dir.empty() && dir != "/" && real.Stat(dir, &info) != 0) {
    std::string up = DirOf(dir.substr(0, dir.size() - 1));
    if (up == dir) break;
    dir = up;
  }
  const int err = real.CreateUnnamed(dir, &file);
  // Where no unnamed file can be made, the question stays open: the run will tell.
  return err == 0 || err == EOPNOTSUPP ? std::string() : std::strerror(err);
}

}  // namespace

std::string DryRunReport(DryRunPlatform& dry, const std::vector<std::string>& areas,
                         const std::vector<std::string>& held, std::vector<std::string>* failures) {
  std::string out = "Dry run: nothing was written.\n";
  const auto changes = dry.Changes();
  if (changes.empty()) out += "No file would change.\n";
  std::set<std::string> tried;
  auto check = [&](const std::string& path, bool existed, bool removed) {
    if (!tried.insert(path).second) return;
    const std::string why = ChangeProblem(dry.Real(), path, existed, removed);
    if (why.empty()) return;
    out += "would FAIL    " + path + ": " + why + "\n";
    if (failures != nullptr) failures->push_back(path + " cannot be changed: " + why);
  };
  for (const auto& c : changes) check(c.path, c.existed, c.removed);
  for (const std::string& name : held) {
    const std::string path =
        !name.empty() && name.front() == '/' ? name : dry.Real().CurrentDir() + "/" + name;
    FileInfo info;
    check(path, dry.Real().Stat(path, &info) == 0, false);
  }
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

bool ReportDryRun(DryRunPlatform& dry, const std::vector<std::string>& areas,
                  const std::vector<std::string>& held) {
  std::vector<std::string> failures;
  dry.ConsoleWrite(DryRunReport(dry, areas, held, &failures));
  for (const std::string& f : failures) {
    dry.ErrorWrite("Dry run: the real run would fail: " + f + "\n");
  }
  return failures.empty();
}

}  // namespace tovik

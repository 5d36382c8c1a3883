#include "poster/serials.h"

#include "poster/station_settings.h"
#include "support/paths.h"
#include "support/text.h"

namespace tovik {
namespace {

std::string Variable(Platform& os, const std::string& name) {
  std::string value;
  if (!os.Environment(name, &value)) return {};
  return value;
}

// Makes every missing directory above `file`, each one private to its owner.
void MakeParentDirs(Platform& os, const std::string& file) {
  const std::string path = Slashes(file);
  // Mostly they are all there: one look at the nearest.
  const std::size_t last = path.rfind('/');
  if (last != std::string::npos && last > 0 && IsDirectory(os, path.substr(0, last))) return;
  for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    const std::string dir = path.substr(0, at);
    if (!IsDirectory(os, dir)) os.MakePrivateDir(OsPath(os, dir));
  }
}

}  // namespace

std::string DefaultMsgIdFile(Platform& os) {
  // The base directory must be absolute; a relative one is to be ignored.
  std::string base = Variable(os, "XDG_STATE_HOME");
  if (base.empty() || base[0] != '/') {
    const std::string home = Variable(os, "HOME");
    if (home.empty() || home[0] != '/') return {};
    base = home + "/.local/state";
  }
  if (base.back() != '/') base += '/';
  return base + "tovik/msgid";
}

void SetUpSerials(Platform& os, const PosterSettings& settings) {
  SerialMemory& m = os.Serials();
  std::string seq_dir = settings.SeqDir;
  if (seq_dir.empty()) seq_dir = Variable(os, "SEQDIR");
  std::int64_t outrun = settings.SeqOutrun;
  if (outrun == 0 && !ParseOutrun(Variable(os, "SEQOUT"), outrun)) outrun = 0;
  if (seq_dir != m.seq_dir) {
    m.seq_dir = seq_dir;
    m.seq_failed = false;
    m.seq_known = false;
  }
  m.seq_outrun = outrun;
  // The state file is the fallback of the sequence directory too.
  std::string state = settings.MsgIdFile.empty() ? DefaultMsgIdFile(os) : settings.MsgIdFile;
  if (state == m.state_file) return;
  m.state_file = state;
  m.next = m.end = 0;
  m.file_failed = false;
  if (!state.empty()) MakeParentDirs(os, state);
}

}  // namespace tovik

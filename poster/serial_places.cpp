/*
 * Turns the settings and the environment into either a sequence directory or an ordered list of
 * candidate state files, and writes that choice into the platform's shared serial memory. The two
 * exclude each other: the list is empty whenever a directory is used. Nothing is opened or made
 * here.
 */
#include "poster/serial_places.h"

#include "poster/station_settings.h"

namespace tovik {
namespace {

std::string Variable(Platform& os, const std::string& name) {
  std::string value;
  if (!os.Environment(name, &value)) return {};
  return value;
}

// The directory must not be empty, since back() needs a character; the callers test that first.
std::string WithSlash(std::string dir) {
  if (dir.back() != '/') dir += '/';
  return dir;
}

}  // namespace

std::vector<SerialPlace> DefaultSerialPlaces(Platform& os) {
  std::vector<SerialPlace> places;
  auto add = [&places](const SerialPlace& place) {
    // XDG_STATE_HOME=/home/u/.local/state with HOME=/home/u names one file twice; the first entry
    // stays.
    for (const SerialPlace& p : places) {
      if (p.file == place.file) return;
    }
    places.push_back(place);
  };
  // A relative base directory is to be ignored.
  const std::string state = Variable(os, "XDG_STATE_HOME");
  if (!state.empty() && state[0] == '/') add({WithSlash(state) + "tovik/msgid", ""});
  std::string home = Variable(os, "HOME");
  if (!home.empty() && home[0] == '/') {
    add({WithSlash(home) + ".local/state/tovik/msgid", home});
  }
  // The user database is read only when the places before cannot be used.
  places.push_back({".local/state/tovik/msgid", "", true});
  return places;
}

void SetUpSerials(Platform& os, const PosterSettings& settings) {
  SerialMemory& m = os.Serials();
  std::string seq_dir;
  std::int64_t outrun = 0;
  std::vector<SerialPlace> places;
  if (!settings.MsgIdFile.empty()) {
    places.push_back({settings.MsgIdFile, ""});
  } else {
    seq_dir = settings.SeqDir;
    if (seq_dir.empty()) seq_dir = Variable(os, "SEQDIR");
    outrun = settings.SeqOutrun;
    if (outrun == 0 && !ParseOutrun(Variable(os, "SEQOUT"), outrun)) outrun = 0;
    if (seq_dir.empty()) places = DefaultSerialPlaces(os);
  }
  // The bound is stored before the comparison, so a changed bound alone does not drop reserved
  // serials.
  m.seq_outrun = outrun;
  if (seq_dir == m.seq_dir && places == m.places) return;
  m.seq_dir = seq_dir;
  m.places = places;
  m.state_file.clear();
  m.next = m.end = m.taken = 0;
  m.error.clear();
}

}  // namespace tovik

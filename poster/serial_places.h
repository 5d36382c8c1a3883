// Where the MSGID serials of a posting come from: the state file the configuration names
// (MSGIDFILE); else the station's sequence directory when the tosser configuration (or the
// environment) names one, so that every program of the station draws from one sequence;
// else a state file kept per user, never in the current directory, so that runs started from
// different directories still share it.
#pragma once

#include <vector>

#include "poster/poster.h"
#include "support/platform.h"

namespace tovik {

// The places for the per-user state file, in order: $XDG_STATE_HOME/tovik/msgid,
// $HOME/.local/state/tovik/msgid, then the same below the home directory of the user's
// entry in the user database (a place in the user's home, looked up when it is reached).
// Only absolute directories count; a home directory itself is never made.
std::vector<SerialPlace> DefaultSerialPlaces(Platform& os);

// Points the platform's serial memory at the places the settings give (settings.MsgIdFile;
// else settings.SeqDir or the SEQDIR variable, with the bound settings.SeqOutrun or SEQOUT;
// else the default places). A memory that already points there is left as it is, so that
// the serials handed out and reserved in this run are still known.
void SetUpSerials(Platform& os, const PosterSettings& settings);

}  // namespace tovik

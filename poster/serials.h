// Where the MSGID serials of a posting come from: the station's sequence directory when the
// tosser configuration (or the environment) names one, so that every program of the station
// draws from one sequence; otherwise a state file kept per user, never in the current
// directory, so that runs started from different directories still share it.
#pragma once

#include <string>

#include "poster/poster.h"
#include "support/platform.h"

namespace tovik {

// The default state file: $XDG_STATE_HOME/tovik/msgid, else $HOME/.local/state/tovik/msgid;
// empty when neither variable gives an absolute directory.
std::string DefaultMsgIdFile(Platform& os);

// Points the platform's serial memory at the sequence directory (settings.SeqDir, else the
// SEQDIR variable; the bound settings.SeqOutrun, else SEQOUT) and at the state file
// (settings.MsgIdFile, else the default), making the state file's missing directories with
// owner-only access. A memory that already points there is left as it is, so that the serials
// handed out in this run are still known.
void SetUpSerials(Platform& os, const PosterSettings& settings);

}  // namespace tovik

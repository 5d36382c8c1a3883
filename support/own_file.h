// The files a program keeps for itself (a lock, a journal, a state file): opened as they are,
// made when missing — exclusively, so that a file another run made a moment earlier is never
// emptied — and never through a symbolic link, which could turn them into any other file.
#pragma once

#include <memory>
#include <string>

#include "support/platform.h"

namespace tovik {

// Opens `path` with `access` (and `append`), making it when it is missing. An errno on
// failure: ELOOP for a link there, EACCES for anything but a regular file.
int OpenOwnFile(Platform& os, const std::string& path, OpenAccess access, bool append,
                std::unique_ptr<File>* file);

}  // namespace tovik

// The files a program keeps for itself (a lock, a journal, a state file): opened as they are,
// made when missing — exclusively, so that a file another run made a moment earlier is never
// emptied — and never through a symbolic link, which could turn them into any other file.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "support/platform.h"

namespace tovik {

// Opens `path` with `access` (and `append`), making it when it is missing. An errno on
// failure: ELOOP for a link there, EACCES for anything but a regular file.
int OpenOwnFile(Platform& os, const std::string& path, OpenAccess access, bool append,
                std::unique_ptr<File>* file);

// Writes all of `bytes`, going on after a short write.
int WriteAllBytes(File& file, std::string_view bytes);

// Puts a file holding `bytes` in the place of `path`, so that the old file or the new one is
// on the disk, whole, whatever stops the run: written under path + ".new", synced, renamed
// over `path`, and the directory synced. The caller keeps out every other writer (a lock),
// so a ".new" file there is one that a run cut short left: it is cleared first.
int ReplaceOwnFile(Platform& os, const std::string& path, std::string_view bytes);

}  // namespace tovik

// The files a program keeps for itself (a lock, a journal, a state file): opened as they are,
// made when missing — exclusively, so that a file another run made a moment earlier is never
// emptied — and never through a symbolic link, which could turn them into any other file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "support/platform.h"

namespace tovik {

// Opens `path` with `access` (and `append`), making it when it is missing. An errno on
// failure: ELOOP for a link there, EACCES for anything but a regular file.
int OpenOwnFile(Platform& os, const std::string& path, OpenAccess access, bool append,
                std::unique_ptr<File>* file);

// Writes the bytes in full; EIO when the file takes none.
int WriteAllBytes(File& file, std::string_view bytes);

// Reads the whole file into `bytes`; 0 or an errno (ENOENT when it is missing). A link there
// is not followed.
int ReadOwnFile(Platform& os, const std::string& path, std::string* bytes);

// Puts `bytes` in the place of the file `path` as one step: they are written under a new
// name beside it (path + ".new"; one left by a killed run is removed first), synced, renamed
// over the old file, and the directory is synced, so that at any moment, a power cut
// included, the file holds the old bytes or the new ones, never part of either. 0 or an
// errno (EISDIR for a directory there or at the new name, ELOOP for a link or any other
// kind of file); on failure the old file is as it was.
int ReplaceOwnFile(Platform& os, const std::string& path, std::string_view bytes);

// Waits until the file's data is on the disk (links followed: for files that are only ever
// appended to). 0 or an errno.
int SyncFile(Platform& os, const std::string& path);

// Cuts a file that we appended to back to `size`, when it has grown past it. 0 or an errno.
int TruncateBack(Platform& os, const std::string& path, std::int64_t size);

// The directory of `path` as SyncDir takes it ("." for a bare name).
std::string DirToSync(const std::string& path);

}  // namespace tovik

// Paths as the station writes them ("\" or "/" between directories, any letter case) mapped
// onto the platform's files: the case fallback for existing names, and the path operations
// that the rest of the program uses. Operations give true on success; a failure is told in
// the Status that the caller may pass.
#pragma once

#include <string>
#include <string_view>

#include "support/io_result.h"
#include "support/platform.h"
#include "support/status.h"

namespace tovik {

// The path with every "\" turned into "/", and nothing else changed.
std::string Slashes(std::string_view path);

// Case folding for name comparison: Latin and the CP866 Cyrillic letters.
unsigned char FoldChar(unsigned char c);
bool SameNameIgnoringCase(std::string_view a, std::string_view b);
// True when `name` matches the wildcard pattern ("*", "?"), ignoring letter case. "*.*" and
// "name.*" also match a name without an extension, as on the station's systems.
bool WildcardMatch(std::string_view pattern, std::string_view name);

// The path as handed to the OS: "\" becomes "/", and every component that exists on disk
// under another letter case is replaced by the name the disk has. Components that do not
// exist (a file about to be created) are kept as given.
// Opens a file that is to exist already by the name as given, and only when no file has
// that name looks the name up without regard to case: the usual open then costs no look-up.
// Creating opens go by OsPath first, so that they never make a second file beside one that
// differs only in case.
int OpenByName(Platform& os, std::string_view path, const OpenOptions& options,
               std::unique_ptr<File>* file);
std::string OsPath(Platform& os, std::string_view path);

// The I/O result code of a failure, for the texts keyed by those numbers (0 when nothing
// failed, 255 for a failure without errno): the errno as IoResultFromErrno maps it, except
// that ENOENT gives 3 when the directory part of the failure's path does not exist.
int IoResultOf(Platform& os, const Status& status);

// True when a file or directory of that name exists (case fallback applies).
bool PathExists(Platform& os, std::string_view path);
bool IsDirectory(Platform& os, std::string_view path);

// The full path: a relative path gets the current directory in front; "." and ".." are
// folded. Separators in the result are "/".
std::string ExpandPath(Platform& os, std::string_view path);

// An absolute "/"-separated path with "." and ".." folded and no trailing separator ("/" for
// the root): the names only, nothing is looked up.
std::string FoldDots(std::string_view absolute);

bool MakeDirectory(Platform& os, std::string_view path, Status* failure = nullptr);
bool DeleteFile(Platform& os, std::string_view path, Status* failure = nullptr);

// The existence test under exactly the name given ("\" still becomes "/"), without the case
// fallback, so no directory is read: for callers that probe many names in a large directory
// and resolve the directory part themselves (with OsPath, once).
bool ExactPathExists(Platform& os, std::string_view path);

// Sets a file's modification time to the given local date and time (tools and tests).
bool SetModificationTime(Platform& os, std::string_view path, int year, int month, int day,
                         int hour, int minute, int second, Status* failure = nullptr);

}  // namespace tovik

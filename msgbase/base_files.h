// File and directory helpers of the message bases. Both "\" and "/" separate directories.
#pragma once

#include <string>
#include <string_view>

#include "support/platform.h"

namespace tovik {

// True when a search for "*.*" inside the directory finds any entry.
bool DirExists(Platform& os, std::string_view path);
// True when a search for the name or pattern finds any entry (directories too); the same
// test as the configuration side's FileFound.
bool FileExists(Platform& os, std::string_view name);
// True when the file was deleted; never reports an error otherwise.
bool EraseFile(Platform& os, std::string_view name);
// Creates one directory; an existing one is no error. Always true.
bool MakeDir(Platform& os, std::string_view path);
// Creates every missing directory along the path. Always true.
bool MakePath(Platform& os, std::string_view path);
// The expanded path up to its last separator ("/" when that is the root).
std::string ExtractDirectory(Platform& os, std::string_view path);

}  // namespace tovik

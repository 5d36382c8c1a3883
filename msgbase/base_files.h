// File and directory helpers of the message bases. Both "\" and "/" separate directories.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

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
// Creates every missing directory along the path, and waits until the names of those it made
// are on the disk. Always true. With `unsynced`, the wait is the caller's: the directories
// made are added to it for SyncMadeDirs, to be waited for together with the names the caller
// makes in them next (where the file system journals, one commit then takes them all).
bool MakePath(Platform& os, std::string_view path, std::vector<std::string>* unsynced = nullptr);
// Waits until the names of the directories MakePath made are on the disk.
void SyncMadeDirs(Platform& os, const std::vector<std::string>& made);
// Waits until the names in the directory that holds `name` (files made, removed or renamed
// there) are on the disk; false when they may not be.
bool SyncDirOf(Platform& os, std::string_view name);
// True when at least one of the files `prefix` + suffix is there and none of those that are
// there holds a byte: what a power cut leaves of a base whose making never reached the disk.
bool OnlyEmptyFiles(Platform& os, std::string_view prefix,
                    std::initializer_list<std::string_view> suffixes);
// The expanded path up to its last separator ("/" when that is the root).
std::string ExtractDirectory(Platform& os, std::string_view path);

}  // namespace tovik

// I/O result codes, as the station's programs know them, and their mapping from errno.
#pragma once

namespace tovik {

namespace io {
inline constexpr int kOk = 0;
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInvalidHandle = 6;
inline constexpr int kNotEnoughMemory = 8;
inline constexpr int kInvalidEnvironment = 10;
inline constexpr int kInvalidFormat = 11;
inline constexpr int kInvalidAccess = 12;
inline constexpr int kNoMoreFiles = 18;
inline constexpr int kDiskWriteError = 101;
inline constexpr int kNotAssigned = 102;
inline constexpr int kNotOpenForInput = 104;
inline constexpr int kNotOpenForOutput = 105;
inline constexpr int kOther = 255;
}  // namespace io

// Maps an errno value to an I/O result code. ENOENT gives kFileNotFound here; callers that
// know the path tell a missing directory apart with IoResultForPath (support/paths.h).
int IoResultFromErrno(int err);

// The reason an I/O result code stands for, in the words of strerror, for an error entry
// where the errno itself is not known any more.
const char* IoResultReason(int code);

}  // namespace tovik

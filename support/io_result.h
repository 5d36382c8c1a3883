// I/O result codes, as the station's programs know them, and their mapping from errno. Only
// the texts keyed by these numbers use them (IOErrorText, OpenTextForReading, the message
// bases' streams); every failure travels as a Status (support/status.h), and IoResultOf
// (support/paths.h) gives its code where one of those texts is made.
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
inline constexpr int kOther = 255;
}  // namespace io

// Maps an errno value to an I/O result code. ENOENT gives kFileNotFound here; IoResultOf
// (support/paths.h) tells a missing directory apart.
int IoResultFromErrno(int err);

}  // namespace tovik

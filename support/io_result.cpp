/*
 * Folds errno values into the station's smaller set of I/O result codes; several errors share a
 * code, so the errno cannot be recovered from it, and values without a case give kOther.
 */
#include "support/io_result.h"

#include <cerrno>

namespace tovik {

int IoResultFromErrno(int err) {
  switch (err) {
    case 0:
      return io::kOk;
    case ENOENT:
      return io::kFileNotFound;
    // Some component used as a directory is not one.
    case ENOTDIR:
      return io::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return io::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EEXIST:
    case EISDIR:
    case ETXTBSY:
    case EAGAIN:
    case ELOOP:  // a link where the program keeps a file of its own
      return io::kAccessDenied;
    case EBADF:
      return io::kInvalidHandle;
    case ENOMEM:
      return io::kNotEnoughMemory;
    case EINVAL:
      return io::kInvalidAccess;
    case ENOSPC:
    case EDQUOT:
      return io::kDiskWriteError;
    default:
      return io::kOther;
  }
}

}  // namespace tovik

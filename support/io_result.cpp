#include "support/io_result.h"

#include <cerrno>
#include <cstring>

namespace tovik {

int IoResultFromErrno(int err) {
  switch (err) {
    case 0:
      return io::kOk;
    case ENOENT:
      return io::kFileNotFound;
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

const char* IoResultReason(int code) {
  int err = EIO;
  switch (code) {
    case io::kFileNotFound:
    case io::kPathNotFound:
      err = ENOENT;
      break;
    case io::kTooManyOpenFiles:
      err = EMFILE;
      break;
    case io::kAccessDenied:
      err = EACCES;
      break;
    case io::kNotEnoughMemory:
      err = ENOMEM;
      break;
    case io::kDiskWriteError:
      err = ENOSPC;
      break;
    default:
      break;
  }
  return std::strerror(err);
}

}  // namespace tovik

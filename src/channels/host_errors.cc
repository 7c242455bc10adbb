#include "channels/host_errors.h"

#include <cerrno>

#include "base/runtime_error.h"

namespace channels {

namespace {

// Host failures and the error codes they stand for, step by step. A row with
// `anyStep` applies to every step. The first matching row wins.
struct ErrnoRow {
  bool anyStep;
  HostStep step;
  int err;
  int code;
};

constexpr ErrnoRow kErrnoTable[] = {
    // A directory of the path is missing or is no directory; no free handle.
    {true, HostStep::OpenInput, ENOTDIR, base::error::kPathNotFound},
    {true, HostStep::OpenInput, ELOOP, base::error::kPathNotFound},
    {true, HostStep::OpenInput, ENAMETOOLONG, base::error::kPathNotFound},
    {true, HostStep::OpenInput, EMFILE, base::error::kTooManyFiles},
    {true, HostStep::OpenInput, ENFILE, base::error::kTooManyFiles},
    // Opening for reading.
    {false, HostStep::OpenInput, EACCES, base::error::kPathFileAccessError},
    {false, HostStep::OpenInput, EPERM, base::error::kPathFileAccessError},
    {false, HostStep::OpenInput, EISDIR, base::error::kPathFileAccessError},
    {false, HostStep::OpenInput, ENXIO, base::error::kPathFileAccessError},
    {false, HostStep::OpenInput, ETXTBSY, base::error::kPermissionDenied},
    {false, HostStep::OpenInput, EAGAIN, base::error::kPermissionDenied},
    {false, HostStep::OpenInput, EIO, base::error::kDeviceIoError},
    // Opening an existing file for writing (after every retry of its mode).
    {false, HostStep::OpenOutput, EROFS, base::error::kPermissionDenied},
    {false, HostStep::OpenOutput, ETXTBSY, base::error::kPermissionDenied},
    {false, HostStep::OpenOutput, EAGAIN, base::error::kPermissionDenied},
    {false, HostStep::OpenOutput, EACCES, base::error::kPathFileAccessError},
    {false, HostStep::OpenOutput, EPERM, base::error::kPathFileAccessError},
    {false, HostStep::OpenOutput, EISDIR, base::error::kPathFileAccessError},
    {false, HostStep::OpenOutput, ENXIO, base::error::kPathFileAccessError},
    {false, HostStep::OpenOutput, EIO, base::error::kDeviceIoError},
    // A name that is there but cannot be opened or created: a symbolic link
    // that leads nowhere (creating through it is refused).
    {false, HostStep::OpenOutput, ENOENT, base::error::kPathFileAccessError},
    {false, HostStep::OpenOther, EROFS, base::error::kPermissionDenied},
    {false, HostStep::OpenOther, ETXTBSY, base::error::kPermissionDenied},
    {false, HostStep::OpenOther, EAGAIN, base::error::kPermissionDenied},
    {false, HostStep::OpenOther, EIO, base::error::kDeviceIoError},
    // Creating a missing file.
    {false, HostStep::CreateOutput, ENOSPC, base::error::kTooManyFiles},
    {false, HostStep::CreateOutput, EDQUOT, base::error::kTooManyFiles},
    {false, HostStep::CreateOutput, EROFS, base::error::kPermissionDenied},
    {false, HostStep::CreateOutput, EACCES, base::error::kPathFileAccessError},
    {false, HostStep::CreateOutput, EPERM, base::error::kPathFileAccessError},
    {false, HostStep::CreateOutput, EISDIR, base::error::kPathFileAccessError},
    {false, HostStep::CreateOutput, ENOENT, base::error::kFileNotFound},
    {false, HostStep::CreateOther, ENOSPC, base::error::kTooManyFiles},
    {false, HostStep::CreateOther, EDQUOT, base::error::kTooManyFiles},
    {false, HostStep::CreateOther, EROFS, base::error::kPermissionDenied},
    {false, HostStep::CreateOther, ENOENT, base::error::kFileNotFound},
    // Writing out a buffer and closing a handle.
    // Reading a block.
    {false, HostStep::Read, EIO, base::error::kDeviceIoError},
    {false, HostStep::Read, EISDIR, base::error::kPathFileAccessError},
    {false, HostStep::Write, ENOSPC, base::error::kDiskFull},
    {false, HostStep::Write, EDQUOT, base::error::kDiskFull},
    {false, HostStep::Write, EFBIG, base::error::kDiskFull},
    {false, HostStep::Write, EIO, base::error::kDeviceIoError},
    {false, HostStep::Write, EROFS, base::error::kPermissionDenied},
    {false, HostStep::Write, EAGAIN, base::error::kPermissionDenied},
    // Deleting a file: a refusal is the read-only attribute's 75; a read-only
    // medium is 70, as it is for opening and writing.
    {false, HostStep::Delete, EACCES, base::error::kPathFileAccessError},
    {false, HostStep::Delete, EPERM, base::error::kPathFileAccessError},
    {false, HostStep::Delete, EROFS, base::error::kPermissionDenied},
    {false, HostStep::Delete, EBUSY, base::error::kPathFileAccessError},
};

// The code of a failure that no row names, by step.
int DefaultCodeFor(HostStep step) {
  switch (step) {
    case HostStep::OpenInput:
    case HostStep::Delete:
      return base::error::kFileNotFound;
    case HostStep::OpenOutput:
    case HostStep::CreateOutput:
      return base::error::kTooManyFiles;
    case HostStep::OpenOther:
    case HostStep::CreateOther:
    case HostStep::Read:
    case HostStep::Write:
      return base::error::kPathFileAccessError;
  }
  return base::error::kPathFileAccessError;
}

}  // namespace

bool IsRefusal(int err) {
  return err == EACCES || err == EPERM || err == EISDIR || err == EROFS || err == ETXTBSY ||
         err == ENXIO;
}

int ErrorCodeFor(HostStep step, int err) {
  for (const ErrnoRow& row : kErrnoTable) {
    if ((row.anyStep || row.step == step) && row.err == err) return row.code;
  }
  return DefaultCodeFor(step);
}

}  // namespace channels

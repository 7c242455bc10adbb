#include "channels/host_errors.h"

#include <cerrno>

#include "base/runtime_error.h"

namespace channels {

namespace error = base::error;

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
    {true, HostStep::OpenInput, ENOTDIR, error::kPathNotFound},
    {true, HostStep::OpenInput, ELOOP, error::kPathNotFound},
    {true, HostStep::OpenInput, ENAMETOOLONG, error::kPathNotFound},
    {true, HostStep::OpenInput, EMFILE, error::kTooManyFiles},
    {true, HostStep::OpenInput, ENFILE, error::kTooManyFiles},
    // The host had no memory for the step (the buffer of a folder's listing,
    // say): no memory left for the channel.
    {true, HostStep::OpenInput, ENOMEM, error::kOutOfMemory},
    // Opening for reading.
    {false, HostStep::OpenInput, EACCES, error::kPathFileAccessError},
    {false, HostStep::OpenInput, EPERM, error::kPathFileAccessError},
    {false, HostStep::OpenInput, EISDIR, error::kPathFileAccessError},
    {false, HostStep::OpenInput, ENXIO, error::kPathFileAccessError},
    {false, HostStep::OpenInput, ETXTBSY, error::kPermissionDenied},
    {false, HostStep::OpenInput, EAGAIN, error::kPermissionDenied},
    {false, HostStep::OpenInput, EIO, error::kDeviceIoError},
    // Opening an existing file for writing (after every retry of its mode).
    {false, HostStep::OpenOutput, EROFS, error::kPermissionDenied},
    {false, HostStep::OpenOutput, ETXTBSY, error::kPermissionDenied},
    {false, HostStep::OpenOutput, EAGAIN, error::kPermissionDenied},
    {false, HostStep::OpenOutput, EACCES, error::kPathFileAccessError},
    {false, HostStep::OpenOutput, EPERM, error::kPathFileAccessError},
    {false, HostStep::OpenOutput, EISDIR, error::kPathFileAccessError},
    {false, HostStep::OpenOutput, ENXIO, error::kPathFileAccessError},
    {false, HostStep::OpenOutput, EIO, error::kDeviceIoError},
    // A name that is there but cannot be opened or created: a symbolic link
    // that leads nowhere (creating through it is refused).
    {false, HostStep::OpenOutput, ENOENT, error::kPathFileAccessError},
    {false, HostStep::OpenOther, EROFS, error::kPermissionDenied},
    {false, HostStep::OpenOther, ETXTBSY, error::kPermissionDenied},
    {false, HostStep::OpenOther, EAGAIN, error::kPermissionDenied},
    {false, HostStep::OpenOther, EIO, error::kDeviceIoError},
    // Creating a missing file.
    {false, HostStep::CreateOutput, ENOSPC, error::kTooManyFiles},
    {false, HostStep::CreateOutput, EDQUOT, error::kTooManyFiles},
    {false, HostStep::CreateOutput, EROFS, error::kPermissionDenied},
    {false, HostStep::CreateOutput, EACCES, error::kPathFileAccessError},
    {false, HostStep::CreateOutput, EPERM, error::kPathFileAccessError},
    {false, HostStep::CreateOutput, EISDIR, error::kPathFileAccessError},
    {false, HostStep::CreateOutput, ENOENT, error::kFileNotFound},
    {false, HostStep::CreateOther, ENOSPC, error::kTooManyFiles},
    {false, HostStep::CreateOther, EDQUOT, error::kTooManyFiles},
    {false, HostStep::CreateOther, EROFS, error::kPermissionDenied},
    {false, HostStep::CreateOther, ENOENT, error::kFileNotFound},
    // Writing out a buffer and closing a handle.
    // Reading a block.
    {false, HostStep::Read, EIO, error::kDeviceIoError},
    {false, HostStep::Read, EISDIR, error::kPathFileAccessError},
    {false, HostStep::Write, ENOSPC, error::kDiskFull},
    {false, HostStep::Write, EDQUOT, error::kDiskFull},
    {false, HostStep::Write, EFBIG, error::kDiskFull},
    {false, HostStep::Write, EIO, error::kDeviceIoError},
    {false, HostStep::Write, EROFS, error::kPermissionDenied},
    {false, HostStep::Write, EAGAIN, error::kPermissionDenied},
    // Deleting a file: a refusal is the read-only attribute's 75; a read-only
    // medium is 70, as it is for opening and writing.
    {false, HostStep::Delete, EACCES, error::kPathFileAccessError},
    {false, HostStep::Delete, EPERM, error::kPathFileAccessError},
    {false, HostStep::Delete, EROFS, error::kPermissionDenied},
    {false, HostStep::Delete, EBUSY, error::kPathFileAccessError},
};

// The code of a failure that no row names, by step.
int DefaultCodeFor(HostStep step) {
  switch (step) {
    case HostStep::OpenInput:
    case HostStep::Delete:
      return error::kFileNotFound;
    case HostStep::OpenOutput:
    case HostStep::CreateOutput:
      return error::kTooManyFiles;
    case HostStep::OpenOther:
    case HostStep::CreateOther:
    case HostStep::Read:
    case HostStep::Write:
      return error::kPathFileAccessError;
  }
  return error::kPathFileAccessError;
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

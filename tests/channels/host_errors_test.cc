#include "channels/host_errors.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "base/runtime_error.h"

namespace channels {
namespace {

TEST(ErrnoTable, HostFailuresMapToTheirCodes) {
  struct Case {
    HostStep step;
    int err;
    int code;
  } cases[] = {
      {HostStep::OpenInput, ENOENT, base::error::kFileNotFound},
      {HostStep::OpenInput, ENOTDIR, base::error::kPathNotFound},
      {HostStep::OpenOutput, ENOTDIR, base::error::kPathNotFound},
      {HostStep::OpenOther, EMFILE, base::error::kTooManyFiles},
      {HostStep::OpenInput, ENFILE, base::error::kTooManyFiles},
      {HostStep::OpenInput, EACCES, base::error::kPathFileAccessError},
      {HostStep::OpenOutput, EACCES, base::error::kPathFileAccessError},
      {HostStep::OpenOutput, EISDIR, base::error::kPathFileAccessError},
      {HostStep::OpenOutput, EROFS, base::error::kPermissionDenied},
      {HostStep::OpenOutput, EINVAL, base::error::kTooManyFiles},
      {HostStep::OpenOther, EINVAL, base::error::kPathFileAccessError},
      {HostStep::CreateOutput, ENOSPC, base::error::kTooManyFiles},
      {HostStep::CreateOther, EROFS, base::error::kPermissionDenied},
      {HostStep::CreateOther, EACCES, base::error::kPathFileAccessError},
      {HostStep::CreateOutput, EINVAL, base::error::kTooManyFiles},
      {HostStep::Write, ENOSPC, base::error::kDiskFull},
      {HostStep::Write, EDQUOT, base::error::kDiskFull},
      {HostStep::Write, EFBIG, base::error::kDiskFull},
      {HostStep::Write, EIO, base::error::kDeviceIoError},
      {HostStep::Write, EBADF, base::error::kPathFileAccessError},
      {HostStep::Read, EIO, base::error::kDeviceIoError},
      {HostStep::Delete, EACCES, base::error::kPathFileAccessError},
      {HostStep::Delete, ENOENT, base::error::kFileNotFound},
      {HostStep::Delete, EROFS, base::error::kPermissionDenied},
      {HostStep::OpenOutput, ENOENT, base::error::kPathFileAccessError},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorCodeFor(c.step, c.err), c.code)
        << "step " << static_cast<int>(c.step) << " errno " << c.err;
  }
}

}  // namespace
}  // namespace channels

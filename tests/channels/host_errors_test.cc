/*
 * Checks how a failed host call becomes a runtime error code, one table row per pairing of step
 * and errno. Each row goes through ErrorCodeFor, and a mismatch is reported with the step's name
 * and the errno's symbol. No files are opened: the errno values are passed in as plain numbers.
 */
#include "channels/host_errors.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include <gtest/gtest.h>

#include "base/runtime_error.h"

namespace channels {

namespace error = base::error;

namespace {

// Used only for failure messages; the returned views point at string literals, so they stay valid.
std::string_view StepName(HostStep step) {
  switch (step) {
    case HostStep::OpenInput: return "OpenInput";
    case HostStep::OpenOutput: return "OpenOutput";
    case HostStep::OpenOther: return "OpenOther";
    case HostStep::CreateOutput: return "CreateOutput";
    case HostStep::CreateOther: return "CreateOther";
    case HostStep::Read: return "Read";
    case HostStep::Write: return "Write";
    case HostStep::Delete: return "Delete";
  }
  // Reached only by a value without a case above; with no default label, compilers can warn when a
  // new enumerator is left out.
  return "?";
}

TEST(ErrnoTable, HostFailuresMapToTheirCodes) {
  struct Case {
    // Part of the key, since one errno can give different codes: ENOSPC is kTooManyFiles at
    // CreateOutput but kDiskFull at Write.
    HostStep step;
    int err;
    int code;
  } cases[] = {
      {HostStep::OpenInput, ENOENT, error::kFileNotFound},
      {HostStep::OpenInput, ENOTDIR, error::kPathNotFound},
      {HostStep::OpenOutput, ENOTDIR, error::kPathNotFound},
      {HostStep::OpenOther, EMFILE, error::kTooManyFiles},
      {HostStep::OpenInput, ENFILE, error::kTooManyFiles},
      {HostStep::OpenOutput, ENOMEM, error::kOutOfMemory},
      {HostStep::Read, ENOMEM, error::kOutOfMemory},
      {HostStep::OpenInput, EACCES, error::kPathFileAccessError},
      {HostStep::OpenOutput, EACCES, error::kPathFileAccessError},
      {HostStep::OpenOutput, EISDIR, error::kPathFileAccessError},
      {HostStep::OpenOutput, EROFS, error::kPermissionDenied},
      {HostStep::OpenOutput, EINVAL, error::kTooManyFiles},
      {HostStep::OpenOther, EINVAL, error::kPathFileAccessError},
      {HostStep::CreateOutput, ENOSPC, error::kTooManyFiles},
      {HostStep::CreateOther, EROFS, error::kPermissionDenied},
      {HostStep::CreateOther, EACCES, error::kPathFileAccessError},
      {HostStep::CreateOutput, EINVAL, error::kTooManyFiles},
      {HostStep::Write, ENOSPC, error::kDiskFull},
      {HostStep::Write, EDQUOT, error::kDiskFull},
      {HostStep::Write, EFBIG, error::kDiskFull},
      {HostStep::Write, EIO, error::kDeviceIoError},
      {HostStep::Write, EBADF, error::kPathFileAccessError},
      {HostStep::Read, EIO, error::kDeviceIoError},
      {HostStep::Delete, EACCES, error::kPathFileAccessError},
      {HostStep::Delete, ENOENT, error::kFileNotFound},
      {HostStep::Delete, EROFS, error::kPermissionDenied},
      {HostStep::OpenOutput, ENOENT, error::kPathFileAccessError},
  };
  for (const Case& c : cases) {
    // EXPECT lets the loop go on after a mismatch, so one run shows every wrong row;
    // strerrorname_np is a GNU extension.
    EXPECT_EQ(ErrorCodeFor(c.step, c.err), c.code)
        << StepName(c.step) << " " << strerrorname_np(c.err);
  }
}

}  // namespace
}  // namespace channels

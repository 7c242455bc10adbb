#ifndef QUILMAR_CHANNELS_HOST_ERRORS_H_
#define QUILMAR_CHANNELS_HOST_ERRORS_H_

// The one table from host failures (errno values) to the run's error codes.

namespace channels {

// Which host step an errno comes from: the same errno stands for different
// codes in different steps.
enum class HostStep {
  OpenInput, OpenOutput, OpenOther, CreateOutput, CreateOther, Read, Write, Delete
};

// The error code for a host failure `err` in `step`.
int ErrorCodeFor(HostStep step, int err);

// True when `err` says that the host refused the access asked for (rather
// than that the file or a directory is missing).
bool IsRefusal(int err);

}  // namespace channels

#endif  // QUILMAR_CHANNELS_HOST_ERRORS_H_

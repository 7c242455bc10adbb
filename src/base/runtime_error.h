#ifndef QUILMAR_BASE_RUNTIME_ERROR_H_
#define QUILMAR_BASE_RUNTIME_ERROR_H_

// The numbered failure that stops a run, its message table and the place in
// the program that raised it. Raising throws; only the program shell
// (run::RunProgram) catches.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "base/source_location.h"
namespace base {

// Where a failing step stands in the program: a number for the source file
// (a hash of its name, stable for a given build) and the line within it.
struct CodeLocation {
  std::uint16_t area = 0;
  std::uint16_t position = 0;

  static CodeLocation From(const base::SourceLocation& where);
  // Four upper-case hex digits, a colon, four upper-case hex digits.
  std::string Text() const;
};

// A numbered failure, code 1 to 255, with the location of the step that failed.
class RuntimeError : public std::exception {
 public:
  RuntimeError(int code, CodeLocation location) : code(code), location(location) {}
  const char* what() const noexcept override;

  int code;
  CodeLocation location;
};

// The message of an error code, "Unprintable error" for a code without a row.
std::string_view ErrorMessages(int code);

// True when `code` has a row of its own in the message table.
bool HasErrorMessage(int code);

// Stops the run with the RuntimeError `code`, located at the caller.
[[noreturn]] void RaiseError(int code,
                             base::SourceLocation where = base::SourceLocation::current());

// The report line of an error stop, byte for byte:
// CR LF, message, " in ", "module ", "QUILMAR ", " at address ", location, CR LF.
// Put together in place, with no heap, so that the stop of a run that could
// not get memory for its objects has it as well.
class ReportLineText {
 public:
  explicit ReportLineText(const RuntimeError& error);
  std::string_view view() const { return std::string_view(bytes_, length_); }

 private:
  void Append(std::string_view piece);

  char bytes_[128];  // the longest message makes a line of under 80 bytes
  std::size_t length_ = 0;
};

// The same line as a string.
std::string ReportLine(const RuntimeError& error);

// Error codes the program raises, by name, so call sites read as what they mean.
namespace error {
inline constexpr int kIllegalFunctionCall = 5;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kInternalError = 51;
inline constexpr int kSubscriptOutOfRange = 9;
inline constexpr int kTypeMismatch = 13;
inline constexpr int kOutOfStringSpace = 14;
inline constexpr int kDeviceTimeout = 24;
inline constexpr int kDeviceFault = 25;
inline constexpr int kOutOfPaper = 27;
inline constexpr int kBadFileNameOrNumber = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kBadFileMode = 54;
inline constexpr int kFileAlreadyOpen = 55;
inline constexpr int kDeviceIoError = 57;
inline constexpr int kDiskFull = 61;
inline constexpr int kInputPastEnd = 62;
inline constexpr int kBadFileName = 64;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kDeviceUnavailable = 68;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kDiskNotReady = 71;
inline constexpr int kDiskMediaError = 72;
inline constexpr int kPathFileAccessError = 75;
inline constexpr int kPathNotFound = 76;
inline constexpr int kFeatureRemoved = 80;
}  // namespace error

}  // namespace base

#endif  // QUILMAR_BASE_RUNTIME_ERROR_H_

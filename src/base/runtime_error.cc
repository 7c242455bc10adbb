#include "base/runtime_error.h"

#include <utility>

namespace base {

namespace {

// Every row of the message table; codes without a row are "Unprintable error".
// Codes 3, 4, 19, 20, 50 and 56 belong to features this program does not have
// (subroutine return, inline data, resumption after an error, record
// buffers); no step raises them.
constexpr std::pair<int, std::string_view> kErrorMessages[] = {
    {2, "Syntax error"},
    {3, "Return without subroutine call"},
    {4, "Out of inline data"},
    {5, "Illegal function call"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {9, "Subscript out of range"},
    {10, "Duplicate definition"},
    {11, "Division by zero"},
    {13, "Type mismatch"},
    {14, "Out of string space"},
    {16, "String formula too complex"},
    {19, "No resumption after error"},
    {20, "Resumption without error"},
    {24, "Device timeout"},
    {25, "Device fault"},
    {27, "Out of paper"},
    {40, "Variable required"},
    {50, "Record buffer overflow"},
    {51, "Internal error"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {56, "Record buffer in use"},
    {57, "Device I/O error"},
    {58, "File already exists"},
    {59, "Bad record length"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {63, "Bad record number"},
    {64, "Bad file name"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {69, "Communication-buffer overflow"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk-media error"},
    {73, "Feature unavailable"},
    {74, "Rename across disks"},
    {75, "Path/File access error"},
    {76, "Path not found"},
    {80, "Feature removed"},
};

// FNV-1a over the file's own name, folded to 16 bits: the same number for the
// same source file in every build, whatever folder it was compiled from.
std::uint16_t AreaOf(std::string_view fileName) {
  std::size_t slash = fileName.find_last_of('/');
  if (slash != std::string_view::npos) fileName.remove_prefix(slash + 1);
  std::uint32_t hash = 2166136261u;
  for (char c : fileName) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFF));
}

}  // namespace

CodeLocation CodeLocation::From(const base::SourceLocation& where) {
  return CodeLocation{AreaOf(where.file_name()), static_cast<std::uint16_t>(where.line())};
}

namespace {

// The location's text into `out`: four hex digits, a colon, four hex digits.
void PutLocation(const CodeLocation& location, char (&out)[9]) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out[4] = ':';
  for (int i = 0; i < 4; ++i) {
    out[3 - i] = kDigits[(location.area >> (4 * i)) & 0xF];
    out[8 - i] = kDigits[(location.position >> (4 * i)) & 0xF];
  }
}

}  // namespace

std::string CodeLocation::Text() const {
  char text[9];
  PutLocation(*this, text);
  return std::string(text, sizeof text);
}

const char* RuntimeError::what() const noexcept { return ErrorMessages(code).data(); }

std::string_view ErrorMessages(int code) {
  for (const auto& [number, message] : kErrorMessages) {
    if (number == code) return message;
  }
  return "Unprintable error";
}

bool HasErrorMessage(int code) {
  for (const auto& row : kErrorMessages) {
    if (row.first == code) return true;
  }
  return false;
}

void RaiseError(int code, base::SourceLocation where) {
  throw RuntimeError(code, CodeLocation::From(where));
}

ReportLineText::ReportLineText(const RuntimeError& error) {
  Append("\r\n");
  Append(ErrorMessages(error.code));
  Append(" in ");
  Append("module ");
  Append("QUILMAR ");
  Append(" at address ");
  char location[9];
  PutLocation(error.location, location);
  Append(std::string_view(location, sizeof location));
  Append("\r\n");
}

void ReportLineText::Append(std::string_view piece) {
  for (char byte : piece) {
    if (length_ < sizeof bytes_) bytes_[length_++] = byte;
  }
}

std::string ReportLine(const RuntimeError& error) {
  return std::string(ReportLineText(error).view());
}

}  // namespace base

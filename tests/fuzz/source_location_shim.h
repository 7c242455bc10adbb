// Forced into every file of the fuzz build. clang before version 15 lacks the
// built-in that the standard library's std::source_location rests on, and the
// library then leaves the type out; this supplies the same interface from the
// older built-ins, so that the program's sources build unchanged.
#ifndef QUILMAR_TESTS_FUZZ_SOURCE_LOCATION_SHIM_H_
#define QUILMAR_TESTS_FUZZ_SOURCE_LOCATION_SHIM_H_

#if defined(__cplusplus) && !__has_builtin(__builtin_source_location)
#include <cstdint>

namespace std {
struct source_location {
  static constexpr source_location current(
      const char* file = __builtin_FILE(), const char* function = __builtin_FUNCTION(),
      std::uint_least32_t line = __builtin_LINE(),
      std::uint_least32_t column = __builtin_COLUMN()) noexcept {
    source_location where;
    where.file_ = file;
    where.function_ = function;
    where.line_ = line;
    where.column_ = column;
    return where;
  }
  constexpr source_location() noexcept = default;
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr const char* function_name() const noexcept { return function_; }
  constexpr std::uint_least32_t line() const noexcept { return line_; }
  constexpr std::uint_least32_t column() const noexcept { return column_; }

 private:
  const char* file_ = "";
  const char* function_ = "";
  std::uint_least32_t line_ = 0;
  std::uint_least32_t column_ = 0;
};
}  // namespace std
#endif

#endif  // QUILMAR_TESTS_FUZZ_SOURCE_LOCATION_SHIM_H_

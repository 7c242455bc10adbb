#ifndef QUILMAR_BASE_SOURCE_LOCATION_H_
#define QUILMAR_BASE_SOURCE_LOCATION_H_

// The place in the program that called a function, as a defaulted argument
// takes it: base::SourceLocation::current(). The standard library's type
// where it has one; where it leaves the type out (a clang whose front end
// lacks the built-in that the library's type rests on), a type of the same
// interface made from the older built-ins that both compilers have.

#include <version>

#if defined(__cpp_lib_source_location)
#include <source_location>
#else
#include <cstdint>
#endif

namespace base {

#if defined(__cpp_lib_source_location)

using SourceLocation = std::source_location;

#else

class SourceLocation {
 public:
  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          const char* function = __builtin_FUNCTION(),
                                          std::uint_least32_t line = __builtin_LINE(),
                                          std::uint_least32_t column = 0) noexcept {
    SourceLocation where;
    where.file_ = file;
    where.function_ = function;
    where.line_ = line;
    where.column_ = column;
    return where;
  }

  constexpr SourceLocation() noexcept = default;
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

#endif

}  // namespace base

#endif  // QUILMAR_BASE_SOURCE_LOCATION_H_

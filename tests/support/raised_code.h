#ifndef QUILMAR_TESTS_SUPPORT_RAISED_CODE_H_
#define QUILMAR_TESTS_SUPPORT_RAISED_CODE_H_

// The error that a step raises, for tests that assert error numbers and the
// place that raised them.

#include <optional>
#include <utility>

#include "base/runtime_error.h"

namespace testing_support {

// The RuntimeError that `step` raises, or nothing when it raises none.
template <typename Step>
std::optional<base::RuntimeError> ErrorOf(Step&& step) {
  try {
    step();
  } catch (const base::RuntimeError& error) {
    return error;
  }
  return std::nullopt;
}

// The code of the RuntimeError that `step` raises, or 0 when it raises none.
template <typename Step>
int CodeOf(Step&& step) {
  const std::optional<base::RuntimeError> error = ErrorOf(std::forward<Step>(step));
  return error ? error->code : 0;
}

}  // namespace testing_support

#endif  // QUILMAR_TESTS_SUPPORT_RAISED_CODE_H_

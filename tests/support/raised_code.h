#ifndef QUILMAR_TESTS_SUPPORT_RAISED_CODE_H_
#define QUILMAR_TESTS_SUPPORT_RAISED_CODE_H_

// The error code that a step raises, for tests that assert error numbers.

#include "base/runtime_error.h"

namespace testing_support {

// The code of the RuntimeError that `step` raises, or 0 when it raises none.
template <typename Step>
int CodeOf(Step&& step) {
  try {
    step();
  } catch (const base::RuntimeError& error) {
    return error.code;
  }
  return 0;
}

}  // namespace testing_support

#endif  // QUILMAR_TESTS_SUPPORT_RAISED_CODE_H_

#ifndef QUILMAR_TESTS_SUPPORT_SANITIZERS_H_
#define QUILMAR_TESTS_SUPPORT_SANITIZERS_H_

// Whether this build runs under AddressSanitizer or ThreadSanitizer, which
// reserve far more address space than the program itself: tests of
// address-space limits have nothing to measure there.

namespace testing_support {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace testing_support

#endif  // QUILMAR_TESTS_SUPPORT_SANITIZERS_H_

#include "host/processor.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define QUILMAR_X86 1
#if __has_include(<sys/platform/x86.h>)
// The C library's own findings about the processor, made as the program
// starts: reading them asks the processor nothing.
// Its header is written for C and C++ alike with the C spelling of bool,
// which only some C++ compilers take.
#if defined(__clang__)
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#define QUILMAR_HAVE_LIBRARY_CPU_FEATURES 1
#endif
#endif

namespace host {

namespace {

// The looks behind ProcessorHasAvx2, ProcessorHasAvx512 and
// ProcessorHasAvx512Vbmi2. Each query of the processor is slow under some
// hypervisors (tens of microseconds, a good part of a short run), so the C
// library's findings are read where it has them:
// it has made the same queries before the program starts, and its "active"
// features are those the processor has and the system saves the registers
// of. Elsewhere the processor is asked, once, and only when asked for.
bool HasAvx2() {
#if defined(QUILMAR_HAVE_LIBRARY_CPU_FEATURES)
  return CPU_FEATURE_ACTIVE(AVX) && CPU_FEATURE_ACTIVE(AVX2) && CPU_FEATURE_ACTIVE(POPCNT) &&
         CPU_FEATURE_ACTIVE(LZCNT) && CPU_FEATURE_ACTIVE(BMI1) && CPU_FEATURE_ACTIVE(BMI2);
#elif defined(QUILMAR_X86)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
  const bool osSavesYmm = (c & bit_OSXSAVE) != 0 && (c & bit_AVX) != 0;
  if (!osSavesYmm || (c & bit_POPCNT) == 0) return false;
  unsigned xcrLow = 0, xcrHigh = 0;
  __asm__("xgetbv" : "=a"(xcrLow), "=d"(xcrHigh) : "c"(0));
  if ((xcrLow & 0x6) != 0x6) return false;  // XMM and YMM state
  if (__get_cpuid(0x80000001, &a, &b, &c, &d) == 0 || (c & bit_LZCNT) == 0) return false;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
  return (b & bit_AVX2) != 0 && (b & bit_BMI) != 0 && (b & bit_BMI2) != 0;
#else
  return false;
#endif
}

bool HasAvx512() {
#if defined(QUILMAR_HAVE_LIBRARY_CPU_FEATURES)
  return ProcessorHasAvx2() && CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512BW);
#elif defined(QUILMAR_X86)
  if (!ProcessorHasAvx2()) return false;
  unsigned a = 0, b = 0, c = 0, d = 0;
  __get_cpuid(1, &a, &b, &c, &d);
  unsigned xcrLow = 0, xcrHigh = 0;
  __asm__("xgetbv" : "=a"(xcrLow), "=d"(xcrHigh) : "c"(0));
  if ((xcrLow & 0xE6) != 0xE6) return false;  // XMM, YMM, opmask and both ZMM halves
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
  return (b & bit_AVX512F) != 0 && (b & bit_AVX512BW) != 0;
#else
  return false;
#endif
}

bool HasAvx512Vbmi2() {
#if defined(QUILMAR_HAVE_LIBRARY_CPU_FEATURES)
  return ProcessorHasAvx512() && CPU_FEATURE_ACTIVE(AVX512_VBMI2);
#elif defined(QUILMAR_X86)
  if (!ProcessorHasAvx512()) return false;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
  return (c & bit_AVX512VBMI2) != 0;
#else
  return false;
#endif
}

}  // namespace

bool ProcessorHasAvx2() {
  static const bool available = HasAvx2();
  return available;
}

bool ProcessorHasAvx512() {
  static const bool available = HasAvx512();
  return available;
}

bool ProcessorHasAvx512Vbmi2() {
  static const bool available = HasAvx512Vbmi2();
  return available;
}

}  // namespace host

#ifndef QUILMAR_HOST_PROCESSOR_H_
#define QUILMAR_HOST_PROCESSOR_H_

// What the processor the program runs on can do, for the code that chooses
// between the widths of its scans. Any thread may ask.

namespace host {

// Whether this processor has AVX2 and the bit instructions that come with it
// (BMI1, BMI2, LZCNT, POPCNT), and the system saves its registers. Found
// once, at the first call; false on every processor that is not x86.
bool ProcessorHasAvx2();
// Whether it has AVX-512 with byte compares, and the system saves the
// 64-byte and the mask registers. Found once, at the first call.
bool ProcessorHasAvx512();
// Whether it has that, and the byte expand and compress of AVX-512 VBMI2.
// Found once, at the first call.
bool ProcessorHasAvx512Vbmi2();

}  // namespace host

#endif  // QUILMAR_HOST_PROCESSOR_H_

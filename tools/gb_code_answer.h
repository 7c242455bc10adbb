#ifndef QUILMAR_TOOLS_GB_CODE_ANSWER_H_
#define QUILMAR_TOOLS_GB_CODE_ANSWER_H_

// Asking the C library's iconv(3) what one GB double-byte code becomes. The
// table tool, the tests that compare with iconv and the benchmark's text
// generator all ask the same question.

#include <iconv.h>

#include <cerrno>
#include <cstddef>
#include <string>

namespace tools {

// What the converter made of one GB code.
struct GbCodeAnswer {
  int error = 0;      // 0, or the errno of the refusal (EILSEQ: no such character)
  bool whole = false;  // the converter took both bytes of the code
  std::string bytes;  // what it gave, state flushed
};

// Converts the pair (lead, trail) on its own, from the converter's initial state.
inline GbCodeAnswer AskForCode(iconv_t converter, unsigned char lead, unsigned char trail) {
  char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  char out[16];
  char* inNext = in;
  char* outNext = out;
  std::size_t inLeft = sizeof in;
  std::size_t outLeft = sizeof out;
  iconv(converter, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
  GbCodeAnswer answer;
  if (iconv(converter, &inNext, &inLeft, &outNext, &outLeft) == static_cast<std::size_t>(-1) ||
      iconv(converter, nullptr, nullptr, &outNext, &outLeft) == static_cast<std::size_t>(-1)) {
    answer.error = errno;
  }
  answer.whole = inLeft == 0;
  answer.bytes.assign(out, sizeof out - outLeft);
  return answer;
}

// True when the converter turns the code into something, taking it whole.
inline bool Converts(iconv_t converter, unsigned char lead, unsigned char trail) {
  const GbCodeAnswer answer = AskForCode(converter, lead, trail);
  return answer.error == 0 && answer.whole;
}

}  // namespace tools

#endif  // QUILMAR_TOOLS_GB_CODE_ANSWER_H_

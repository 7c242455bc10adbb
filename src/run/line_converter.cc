#include "run/line_converter.h"

#include <cstddef>
#include <cstring>

#include "textio/runtime_error.h"

namespace run {

void LineConverter::Convert(std::string_view line, std::string& output) const {
  const std::size_t length = line.size();
  output.resize(length);  // every position is overwritten below
  const auto* in = reinterpret_cast<const unsigned char*>(line.data());
  char* out = output.data();

  // The code for GbIndex k stands at TableString offsets 2k - 1 and 2k
  // (counting from 0, after the leading blank), for k from 1 to codeCount.
  const std::string& tableString = table_.tableString();
  const char* codes = tableString.data();
  const std::size_t codeCount = static_cast<std::size_t>(table_.codeCount());

  std::size_t j = 0;
  while (j < length) {
    if (in[j] < kLeadThreshold) {
      // A run of single bytes, copied as it is scanned.
      do {
        out[j] = static_cast<char>(in[j]);
        ++j;
      } while (j < length && in[j] < kLeadThreshold);
      if (j == length) break;
    }
    // in[j] is a lead byte: pairs, for as long as lead bytes follow one
    // another. The trail byte is taken as it is and never tested.
    do {
      if (j + 1 == length) [[unlikely]] {
        textio::RaiseError(textio::error::kIllegalFunctionCall);
      }
      const int k = GbIndex(in[j], in[j + 1]);
      if (k <= 0) [[unlikely]] {
        textio::RaiseError(textio::error::kIllegalFunctionCall);
      }
      const std::size_t index = static_cast<std::size_t>(k);
      const char* code = index <= codeCount ? codes + (2 * index - 1) : kNoCode.data();
      std::memcpy(out + j, code, 2);
      j += 2;
    } while (j < length && in[j] >= kLeadThreshold);
  }
}

}  // namespace run

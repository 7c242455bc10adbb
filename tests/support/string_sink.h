#ifndef QUILMAR_TESTS_SUPPORT_STRING_SINK_H_
#define QUILMAR_TESTS_SUPPORT_STRING_SINK_H_

// A byte sink that keeps what is written to it, one entry per write.

#include <string>
#include <string_view>
#include <vector>

#include "base/byte_sink.h"

namespace testing_support {

class StringSink : public base::ByteSink {
 public:
  void Write(std::string_view bytes) override { writes.emplace_back(bytes); }

  // Every byte written so far, in order.
  std::string All() const {
    std::string all;
    for (const std::string& write : writes) all += write;
    return all;
  }

  std::vector<std::string> writes;
};

}  // namespace testing_support

#endif  // QUILMAR_TESTS_SUPPORT_STRING_SINK_H_

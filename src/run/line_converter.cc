#include "run/line_converter.h"

namespace run {

void LineConverter::Convert(std::string_view line, std::string& output) const {
  output.assign(line);
}

}  // namespace run

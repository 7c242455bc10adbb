// convert_loop: the job loop of the run on its own, for timing the conversion
// without the driver's screen and job-list steps. In a folder that holds
// "GB-BIG5.TAB":
//
//   convert_loop SOURCE TARGET [PIPELINE_FROM]
//
// loads the table through the channels (channel 2, Input), then converts
// SOURCE into TARGET exactly as one job does: channel 1 Input, channel 2
// Output, then the driver's ConvertSource until the end of the source. With
// PIPELINE_FROM, sources of at least that many bytes take the pipeline (0:
// none does), in place of the program's own threshold. Exit status 0, or 255
// with the error code on standard error.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/runtime_error.h"
#include "channels/file_channel.h"
#include "host/posix_file_system.h"
#include "run/line_converter.h"
#include "run/reference_table.h"
#include "run/run_driver.h"

namespace {

int ConvertOne(const char* source, const char* target, std::uint64_t pipelineFrom) {
  channels::ChannelTable channels(host::PosixFileSystem());
  run::ReferenceTable table;
  channels.OpenChannel("GB-BIG5.TAB", 2, base::OpenMode::Input);
  table.Load(channels, 2);
  channels.CloseChannels({2});

  run::LineConverter converter(table);
  run::LineBuffers buffers;
  buffers.poolThreshold = pipelineFrom;
  channels.OpenChannel(source, 1, base::OpenMode::Input);
  channels.OpenChannel(target, 2, base::OpenMode::Output);
  run::ConvertSource(channels, 1, 2, converter, buffers);
  channels.CloseChannels({1, 2});
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: convert_loop SOURCE TARGET [PIPELINE_FROM]\n");
    return 2;
  }
  try {
    return ConvertOne(argv[1], argv[2],
                      argc == 4 ? std::strtoull(argv[3], nullptr, 10) : run::kPoolThreshold);
  } catch (const base::RuntimeError& error) {
    std::fprintf(stderr, "convert_loop: error %d: %s\n", error.code,
                 std::string(base::ErrorMessages(error.code)).c_str());
    return 255;
  }
}

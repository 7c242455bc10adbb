// convert_loop: the job loop of the run on its own, for timing the conversion
// without the driver's screen and job-list steps. In a folder that holds
// "GB-BIG5.TAB":
//
//   convert_loop SOURCE TARGET [POOL_FROM [THREADS]]
//
// loads the table through the channels (channel 2, Input), then converts
// SOURCE into TARGET exactly as one job does: channel 1 Input, channel 2
// Output, then the driver's ConvertSource until the end of the source. With
// POOL_FROM, sources of at least that many bytes take the pool (0: none
// does), in place of the program's own threshold; THREADS sets the pool's
// threads in place of one per usable CPU (1: one thread, no pool). Exit
// status 0, or 255 with the error code on standard error.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/runtime_error.h"
#include "channels/file_channel.h"
#include "host/posix_file_system.h"
#include "run/line_converter.h"
#include "run/table_loader.h"
#include "run/run_driver.h"

namespace {

int ConvertOne(const char* source, const char* target, std::uint64_t poolFrom, int threads) {
  channels::ChannelTable channels(host::PosixFileSystem());
  run::ReferenceTable table;
  channels.OpenChannel("GB-BIG5.TAB", 2, base::OpenMode::Input);
  table = run::LoadReferenceTable(channels, 2);
  channels.CloseChannels({2});

  run::LineConverter converter(table);
  run::LineBuffers buffers;
  buffers.poolThreshold = poolFrom;
  buffers.poolThreads = threads;
  channels.OpenChannel(source, 1, base::OpenMode::Input);
  channels.OpenChannel(target, 2, base::OpenMode::Output);
  run::ConvertSource(channels, 1, 2, converter, buffers);
  channels.CloseChannels({1, 2});
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) {
    std::fprintf(stderr, "usage: convert_loop SOURCE TARGET [POOL_FROM [THREADS]]\n");
    return 2;
  }
  try {
    return ConvertOne(argv[1], argv[2],
                      argc >= 4 ? std::strtoull(argv[3], nullptr, 10) : run::kPoolThreshold,
                      argc == 5 ? std::atoi(argv[4]) : 0);
  } catch (const base::RuntimeError& error) {
    std::fprintf(stderr, "convert_loop: error %d: %s\n", error.code,
                 std::string(base::ErrorMessages(error.code)).c_str());
    return 255;
  }
}

#include "run/run_driver.h"

#include <string>

#include "base/ascii.h"
#include "channels/line_io.h"
#include "run/job_list.h"
#include "run/line_converter.h"
#include "run/reference_table.h"

namespace run {

std::string ShownInCapitals(std::string_view name) {
  std::string shown(name);
  for (char& c : shown) c = base::Capital(c);
  return shown;
}

void ConvertSource(channels::ChannelTable& channels, int source, int target,
                   const LineConverter& converter, LineBuffers& buffers) {
  while (!channels.AtEndOfFile(source)) {
    const std::string_view lines = channels::PlainLines(channels, source, target);
    if (!lines.empty() && converter.ConvertLines(lines, buffers.lines)) {
      channels::SkipPlainLines(channels, source, lines.size());
      channels::PutPlainLines(channels, target, buffers.lines);
      continue;
    }
    channels::ReadLine(channels, source, buffers.line);
    converter.ConvertInPlace(buffers.line);
    channels::PutLine(channels, target, buffers.line);
  }
}

void RunDriver::Run() {
  console::Console& console = runtime_.console;
  channels::ChannelTable& channels = runtime_.channels;

  console.ClearScreen();
  console.WriteLine("OPEN & READ REFERENCE TABLE - 'GB-BIG5.TAB'");
  console.WriteLine("WAIT...");
  if (!channels.PresenceProbe(kTableFileName, kProbeChannel)) {
    console.WriteLine("REFERENCE FILE 'GB-BIG5.TAB' NOT FOUND");
    run::NormalEnd(runtime_);
  }

  ReferenceTable table;
  channels.OpenChannel(kTableFileName, kTableChannel, base::OpenMode::Input);
  table.Load(channels, kTableChannel);
  channels.CloseChannels({kTableChannel});

  JobList jobs = BuildJobList(runtime_);
  console.ClearScreen();

  LineConverter converter(table);
  LineBuffers buffers;
  int number = 0;
  // Each piece of a job line is a console call of its own, so the fit rule
  // moves a piece that no longer fits to the next row by itself.
  for (const JobEntry& job : jobs.entries) {
    ++number;  // skipped jobs keep their numbers
    if (!channels.PresenceProbe(job.source, kSourceChannel)) {
      console.WriteNumber(number);
      console.WriteText(". ** file ");
      console.WriteText(job.source);
      console.WriteLine(" does not exist! **");
    } else {
      console.WriteNumber(number);
      console.WriteText(". Convert ");
      console.WriteText(ShownInCapitals(job.source));
      console.WriteText("  to  ");
      console.WriteLine(ShownInCapitals(job.target));
      channels.OpenChannel(job.source, kSourceChannel, base::OpenMode::Input);
      channels.OpenChannel(job.target, kTargetChannel, base::OpenMode::Output);
      ConvertSource(channels, kSourceChannel, kTargetChannel, converter, buffers);
    }
    // After either branch; after a missing source neither channel is open.
    channels.CloseChannels({kSourceChannel, kTargetChannel});
  }

  channels.CloseAllChannels();
  run::NormalEnd(runtime_);
}

}  // namespace run

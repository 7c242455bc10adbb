#include "run/run_driver.h"

#include <string>

#include "run/job_list.h"
#include "run/line_converter.h"
#include "run/reference_table.h"
#include "textio/line_io.h"

namespace run {

std::string ShownInCapitals(std::string_view name) {
  std::string shown(name);
  for (char& c : shown) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  }
  return shown;
}

void RunDriver::Run() {
  textio::Console& console = runtime_.console;
  textio::ChannelTable& channels = runtime_.channels;

  console.ClearScreen();
  console.WriteLine("OPEN & READ REFERENCE TABLE - 'GB-BIG5.TAB'");
  console.WriteLine("WAIT...");
  if (!channels.PresenceProbe(kTableFileName, kProbeChannel)) {
    console.WriteLine("REFERENCE FILE 'GB-BIG5.TAB' NOT FOUND");
    textio::NormalEnd(runtime_);
  }

  ReferenceTable table;
  channels.OpenChannel(kTableFileName, kTableChannel, textio::OpenMode::Input);
  table.Load(channels, kTableChannel);
  channels.CloseChannels({kTableChannel});

  JobList jobs = BuildJobList(runtime_);
  console.ClearScreen();

  LineConverter converter(table);
  std::string line;  // one line of the source, converted in place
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
      channels.OpenChannel(job.source, kSourceChannel, textio::OpenMode::Input);
      channels.OpenChannel(job.target, kTargetChannel, textio::OpenMode::Output);
      while (!channels.AtEndOfFile(kSourceChannel)) {
        textio::ReadLine(channels, kSourceChannel, line);
        converter.ConvertInPlace(line);
        textio::PutLine(channels, kTargetChannel, line);
      }
    }
    // After either branch; after a missing source neither channel is open.
    channels.CloseChannels({kSourceChannel, kTargetChannel});
  }

  channels.CloseAllChannels();
  textio::NormalEnd(runtime_);
}

}  // namespace run

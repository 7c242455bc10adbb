#include "run/run_driver.h"

#include <algorithm>
#include <string>
#include <thread>

#include "base/ascii.h"
#include "channels/line_io.h"
#include "host/signals.h"
#include "run/job_list.h"
#include "run/line_converter.h"
#include "run/reference_table.h"

namespace run {

using base::OpenMode;

namespace {

// A disk file's channel in `mode`.
bool IsDiskChannel(const channels::FileChannel* channel, OpenMode mode) {
  return channel != nullptr && channel->mode == mode &&
         channel->kind == channels::ChannelKind::DiskFile;
}

}  // namespace

void ConvertSource(channels::ChannelTable& channels, int source, int target,
                   const LineConverter& converter, LineBuffers& buffers) {
  host::TerminationDeferral deferral;
  channels::FileChannel* from = channels.Find(source);
  channels::FileChannel* to = channels.Find(target);
  const bool toDisk = IsDiskChannel(to, OpenMode::Output);
  const bool wholeLines =
      IsDiskChannel(from, OpenMode::Input) && toDisk && to->bufferSize == kLongLine;

  // A whole line is in: the place to end when a signal waits, and to serve
  // a stop, a continue or a resize. Both looks are cheap enough for every
  // line.
  auto committed = [&] {
    host::DispatchNotedTerminalEvents();
    if (host::TerminationPending()) {
      channels.CloseAllChannels();
      host::EndByPendingSignal();
    }
  };

  // A large source goes through the pipeline, from its start, and again
  // once the rest of a buffer after a line that the line rules had to take
  // is all whole lines (a text whose every line needs them stays here).
  const std::uint64_t length = wholeLines && buffers.pipelineThreshold > 0
                                   ? static_cast<std::uint64_t>(channels.ChannelLength(source))
                                   : 0;
  const bool threads = length >= buffers.pipelineThreshold && length > 0 &&
                       std::thread::hardware_concurrency() >= 2;
  bool mayPipeline = threads;

  for (;;) {
    if (mayPipeline && length - std::min(length, from->TextOffset()) >= buffers.pipelineThreshold) {
      ConvertInPipeline(channels, *from, *to, converter, buffers.pipeline);
      mayPipeline = false;
    }
    if (channels.AtEndOfFile(source)) break;
    if (wholeLines) {
      const std::span<char> text = from->AvailableText();
      const WholeLines whole =
          converter.ConvertWholeLines(text.data(), text.size(), buffers.scratch);
      if (whole.size > 0) {
        to->WriteLines({text.data(), whole.size}, buffers.scratch.longLines);
        from->Consume(whole.size);
        committed();
      }
      if (!whole.nextNeedsLineRules) {
        // The rest is the start of a line: read on behind it, unless the text
        // ends there, which makes it the last line.
        mayPipeline = threads;
        to->WriteOutHeldBytes();
        if (from->ReadMore() || from->Available().empty()) continue;
      }
    }
    try {
      channels::ReadLine(channels, source, buffers.line);
      converter.ConvertInPlace(buffers.line);
    } catch (...) {
      // The bytes written behind go out before the error stops the run: a
      // full disk that they meet is the error, as it would have been had
      // every buffer gone to the disk when it filled.
      if (toDisk) to->WriteOutHeldBytes();
      throw;
    }
    channels::PutLine(channels, target, buffers.line);
    committed();
  }
  // Before the held-back signals may act: a signal that came late in the
  // job still finds every line in the target.
  committed();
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
  channels.OpenChannel(kTableFileName, kTableChannel, OpenMode::Input);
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
    // An ending signal waits for the job's close, so that the target is
    // whole, and acts between two jobs.
    host::TerminationDeferral hold;
    if (!channels.PresenceProbe(job.source, kSourceChannel)) {
      console.WriteNumber(number);
      console.WriteText(". ** file ");
      console.WriteText(job.source);
      console.WriteLine(" does not exist! **");
    } else {
      console.WriteNumber(number);
      console.WriteText(". Convert ");
      console.WriteText(base::Capitals(job.source));
      console.WriteText("  to  ");
      console.WriteLine(base::Capitals(job.target));
      channels.OpenChannel(job.source, kSourceChannel, OpenMode::Input);
      channels.OpenChannel(job.target, kTargetChannel, OpenMode::Output);
      ConvertSource(channels, kSourceChannel, kTargetChannel, converter, buffers);
    }
    // After either branch; after a missing source neither channel is open.
    channels.CloseChannels({kSourceChannel, kTargetChannel});
    // No channel is open between two jobs: a signal that came during this
    // one ends the run here.
    host::EndByPendingSignal();
  }

  channels.CloseAllChannels();
  run::NormalEnd(runtime_);
}

}  // namespace run

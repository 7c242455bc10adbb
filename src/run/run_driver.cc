#include "run/run_driver.h"

#include <algorithm>
#include <optional>
#include <string>

#include "base/ascii.h"
#include "channels/line_io.h"
#include "channels/line_sink.h"
#include "channels/line_source.h"
#include "host/signals.h"
#include "run/job_list.h"
#include "run/line_converter.h"
#include "run/table_loader.h"

namespace run {

using base::OpenMode;

void ConvertSource(channels::ChannelTable& channels, int source, int target,
                   const LineConverter& converter, LineBuffers& buffers) {
  channels::FileChannel* from = channels.Find(source);
  channels::FileChannel* to = channels.Find(target);
  const bool toDisk = channels::LineSink::Serves(to);
  const bool wholeLines = channels::LineSource::Serves(from) && toDisk;
  std::optional<channels::LineSource> lines;
  std::optional<channels::LineSink> sink;
  if (toDisk) sink.emplace(*to);
  if (wholeLines) lines.emplace(*from);
  const LineLimits limits{channels::LineSource::kLongestLine, toDisk ? sink->LongLineFrom() : 0};

  // A whole line is in: a safe point, where an ending signal ends the run
  // with every line before it in the target, and a stop, a continue or a
  // resize is served. Cheap enough for every line.
  auto committed = [] { host::SafePoint(); };

  // A large source goes through the pool, from its start, and again once
  // the rest of a block after a line that the line rules had to take is all
  // whole lines (a text whose every line needs them stays here).
  const std::uint64_t length =
      wholeLines && buffers.poolThreshold > 0 ? channels.ChannelLength(source) : 0;
  const bool large = length >= buffers.poolThreshold && length > 0;
  const int poolThreads = !large                  ? 1
                          : buffers.poolThreads > 0 ? buffers.poolThreads
                                                    : PoolThreadsForThisProcess();
  const bool pooled = large && poolThreads > 1;
  bool mayPool = pooled;

  for (;;) {
    if (mayPool && length - std::min(length, lines->Offset()) >= buffers.poolThreshold) {
      const PoolEnd end =
          ConvertInPool(*lines, *sink, converter, limits, buffers.pool, poolThreads);
      if (end == PoolEnd::EndingSignal) committed();
      mayPool = false;
    }
    if (channels.AtEndOfFile(source)) break;
    if (wholeLines) {
      const std::span<char> text = lines->Text();
      const WholeLines whole =
          converter.ConvertWholeLines(text.data(), text.size(), limits, buffers.scratch);
      if (whole.size > 0) {
        sink->WriteLines(whole.written, buffers.scratch.longLines);
        lines->Consume(whole.size);
        committed();
      }
      if (!whole.nextNeedsLineRules) {
        // The rest is the start of a line: read on behind it, unless the text
        // ends there, which makes it the last line.
        mayPool = pooled;
        sink->WriteOutHeldBytes();
        if (lines->ReadMore() || lines->Text().empty()) continue;
      }
    }
    try {
      channels::ReadLine(channels, source, buffers.line);
      converter.ConvertInPlace(buffers.line);
    } catch (...) {
      // The bytes written behind go out before the error stops the run: a
      // full disk that they meet is the error, as it would have been had
      // every buffer gone to the disk when it filled.
      if (toDisk) sink->WriteOutHeldBytes();
      throw;
    }
    channels::PutLine(channels, target, buffers.line);
    committed();
  }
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
  table = LoadReferenceTable(channels, kTableChannel);
  channels.CloseChannels({kTableChannel});

  JobList jobs = BuildJobList(runtime_);
  console.ClearScreen();

  LineConverter converter(table);
  LineBuffers buffers;
  int number = 0;
  // A job line is one console write of its pieces, the fit rule moving each
  // piece that no longer fits to the next row by itself.
  for (const JobEntry& job : jobs.entries) {
    ++number;  // skipped jobs keep their numbers
    if (!channels.PresenceProbe(job.source, kSourceChannel)) {
      console.WriteLineOfItems(
          {console::NumberDisplay(number), ". ** file ", job.source, " does not exist! **"});
    } else {
      console.WriteLineOfItems({console::NumberDisplay(number), ". Convert ",
                                base::Capitals(job.source), "  to  ", base::Capitals(job.target)});
      channels.OpenChannel(job.source, kSourceChannel, OpenMode::Input);
      channels.OpenChannel(job.target, kTargetChannel, OpenMode::Output);
      ConvertSource(channels, kSourceChannel, kTargetChannel, converter, buffers);
    }
    // After either branch; after a missing source neither channel is open.
    channels.CloseChannels({kSourceChannel, kTargetChannel});
    // Between two jobs, with no channel open: a signal that came during this
    // one, however late, ends the run before the next begins.
    if (host::EndingSignalPending()) host::EndBySignal();
  }

  channels.CloseAllChannels();
  run::NormalEnd(runtime_);
}

}  // namespace run

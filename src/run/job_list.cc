#include "run/job_list.h"

#include <string>
#include <string_view>
#include <utility>

#include "textio/console.h"
#include "textio/item_reader.h"
#include "textio/runtime_error.h"

namespace run {
namespace {

constexpr std::string_view kDialogHeader =
    "       input file name (if file name is '0' then end of input job)";
constexpr std::string_view kSourcePrompt = "input SOURCE file name : ";
constexpr std::string_view kTargetPrompt = "input TARGET file name : ";
constexpr std::string_view kEndAnswer = "0";
constexpr int kRuleWidth = 80;

// Reads the pairs of items of the open job-list file until its end. The
// file's own shape decides everything: an odd item count makes the second
// read of the last pair fail with 62.
void ReadJobFile(textio::ChannelTable& channels, JobList& jobs) {
  while (!channels.AtEndOfFile(kJobListChannel)) {
    JobEntry entry;
    textio::BeginInput(channels, kJobListChannel);
    textio::ReadItem(channels, kJobListChannel, entry.source);
    textio::ReadItem(channels, kJobListChannel, entry.target);
    // The list has room for kMaxJobs entries. A further pair stops the run
    // instead of being passed over: dropping jobs in silence would lose work
    // that the user asked for without any sign of it.
    if (jobs.entries.size() == static_cast<std::size_t>(kMaxJobs)) {
      textio::RaiseError(textio::error::kSubscriptOutOfRange);
    }
    jobs.entries.push_back(std::move(entry));
  }
}

// The keyboard dialog: up to kMaxJobs pairs; the answer "0" (exactly that one
// byte, as AskText returns it) to either prompt ends it, dropping the source
// of an unfinished pair.
void AskJobs(textio::Runtime& runtime, JobList& jobs) {
  textio::Console& console = runtime.console;
  textio::Keyboard& keyboard = runtime.keyboard;
  console.ClearScreen();
  console.WriteLine(" ");
  console.WriteLine(kDialogHeader);
  // No line end: the first counter's fit rule starts the next row.
  console.WriteText(textio::RepeatChar(kRuleWidth, "-"));
  for (int n = 1; n <= kMaxJobs; ++n) {
    console.WriteNumber(n);
    console.WriteText(".");
    std::string source = keyboard.AskText(runtime, kSourcePrompt);
    if (source == kEndAnswer) return;
    console.WriteNumber(n);
    console.WriteText(".");
    std::string target = keyboard.AskText(runtime, kTargetPrompt);
    if (target == kEndAnswer) return;
    jobs.entries.push_back({std::move(source), std::move(target)});
  }
}

}  // namespace

JobList BuildJobList(textio::Runtime& runtime) {
  textio::ChannelTable& channels = runtime.channels;
  JobList jobs;
  runtime.console.ClearScreen();
  if (channels.PresenceProbe(kJobListFileName, kJobListChannel)) {
    channels.OpenChannel(kJobListFileName, kJobListChannel, textio::OpenMode::Input);
    ReadJobFile(channels, jobs);
    channels.CloseChannels({kJobListChannel});
  } else {
    AskJobs(runtime, jobs);
  }
  return jobs;
}

}  // namespace run

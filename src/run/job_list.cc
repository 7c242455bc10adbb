#include "run/job_list.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/runtime_error.h"
#include "channels/item_reader.h"
#include "console/console.h"

namespace run {

using base::RaiseError;
namespace error = base::error;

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
void ReadJobFile(channels::ChannelTable& channels, JobList& jobs) {
  while (!channels.AtEndOfFile(kJobListChannel)) {
    JobEntry entry;
    channels::BeginInput(channels, kJobListChannel);
    channels::ReadItem(channels, kJobListChannel, entry.source);
    channels::ReadItem(channels, kJobListChannel, entry.target);
    // The list has room for kMaxJobs entries. A further pair stops the run
    // instead of being passed over: dropping jobs in silence would lose work
    // that the user asked for without any sign of it.
    if (jobs.entries.size() == static_cast<std::size_t>(kMaxJobs)) {
      RaiseError(error::kSubscriptOutOfRange);
    }
    jobs.entries.push_back(std::move(entry));
  }
}

// One answer of the dialog; a break ends the run here.
std::string Ask(run::Runtime& runtime, std::string_view prompt) {
  std::optional<std::string> answer = runtime.keyboard.AskText(runtime.console, prompt);
  if (!answer) BreakStop(runtime);
  return std::move(*answer);
}

// The keyboard dialog: up to kMaxJobs pairs; the answer "0" (exactly that one
// byte, as AskText returns it) to either prompt ends it, dropping the source
// of an unfinished pair.
void AskJobs(run::Runtime& runtime, JobList& jobs) {
  console::Console& console = runtime.console;
  console.ClearScreen();
  console.WriteLine(" ");
  console.WriteLine(kDialogHeader);
  // No line end: the first counter's fit rule starts the next row.
  console.WriteText(console::RepeatChar(kRuleWidth, "-"));
  for (int n = 1; n <= kMaxJobs; ++n) {
    console.WriteNumber(n);
    console.WriteText(".");
    std::string source = Ask(runtime, kSourcePrompt);
    if (source == kEndAnswer) return;
    console.WriteNumber(n);
    console.WriteText(".");
    std::string target = Ask(runtime, kTargetPrompt);
    if (target == kEndAnswer) return;
    jobs.entries.push_back({std::move(source), std::move(target)});
  }
}

}  // namespace

JobList BuildJobList(run::Runtime& runtime) {
  channels::ChannelTable& channels = runtime.channels;
  JobList jobs;
  runtime.console.ClearScreen();
  if (channels.PresenceProbe(kJobListFileName, kJobListChannel)) {
    channels.OpenChannel(kJobListFileName, kJobListChannel, base::OpenMode::Input);
    ReadJobFile(channels, jobs);
    channels.CloseChannels({kJobListChannel});
  } else {
    AskJobs(runtime, jobs);
  }
  return jobs;
}

}  // namespace run

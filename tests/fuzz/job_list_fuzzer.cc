// Fuzzes the job-list reader: the input is "QUILMAR.FIL" of an in-memory
// working folder, read by BuildJobList in its file form.
//
// Checks: no crash, no sanitizer report, no hang; a stop carries a code of
// the error table; the list holds at most 200 jobs; channel 4 is closed
// again and the job-list file is unchanged; and the jobs, or the code of the
// stop, are those that a model of the item rules gives (pairs of items until
// the end of the file, 9 for a 201st pair).

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "channels/file_channel.h"
#include "console/console.h"
#include "console/keyboard.h"
#include "fuzz/fuzz_support.h"
#include "run/job_list.h"
#include "run/runtime.h"

namespace {

// The jobs the file gives, or the error code that stops the reading.
int ModelJobs(const std::string& file, std::vector<run::JobEntry>& jobs) {
  fuzz::ItemModel items(file);
  while (!items.AtEnd()) {
    run::JobEntry entry;
    if (int code = items.ReadItem(entry.source)) return code;
    if (int code = items.ReadItem(entry.target)) return code;
    if (jobs.size() == static_cast<std::size_t>(run::kMaxJobs)) return 9;
    jobs.push_back(entry);
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The console writes its transcript to standard output; keep it quiet.
  int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, STDOUT_FILENO);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An empty job-list file would be deleted and the keyboard dialog asked.
  if (size == 0) return 0;
  const std::string file = fuzz::Bytes(data, size);
  testing_support::FakeFileSystem files;
  fuzz::PrepareFiles(files);
  files.AddFile("QUILMAR.FIL", file);

  console::Console console(false, -1);
  console::Keyboard keyboard(false, -1);
  channels::ChannelTable channels(files, {&console.screenDevice()});
  run::Runtime runtime{run::StopState{}, channels, console, keyboard};

  run::JobList jobs;
  int code = 0;
  try {
    jobs = run::BuildJobList(runtime);
  } catch (const base::RuntimeError& error) {
    fuzz::CheckErrorCode(error);
    code = error.code;
  }
  if (code == 0 && channels.Find(4) != nullptr) fuzz::Finding("channel 4 left open");
  channels.CloseAllChannels([](int closeCode) {
    if (!base::HasErrorMessage(closeCode)) fuzz::Finding("closing failed with an unknown code");
  });
  if (jobs.entries.size() > static_cast<std::size_t>(run::kMaxJobs)) {
    fuzz::Finding("more than 200 jobs stored");
  }
  if (!files.Exists("QUILMAR.FIL") || files.Content("QUILMAR.FIL") != file) {
    fuzz::Finding("the job-list file was changed");
  }

  std::vector<run::JobEntry> expected;
  const int modelCode = ModelJobs(file, expected);
  if (code != modelCode) {
    fuzz::Finding("reading stopped with " + std::to_string(code) + " where the rules give " +
                  std::to_string(modelCode));
  }
  if (code != 0) return 0;
  if (jobs.entries.size() != expected.size()) {
    fuzz::Finding(std::to_string(jobs.entries.size()) + " jobs where the rules give " +
                  std::to_string(expected.size()));
  }
  for (std::size_t n = 0; n < expected.size(); ++n) {
    if (jobs.entries[n].source != expected[n].source ||
        jobs.entries[n].target != expected[n].target) {
      fuzz::Finding("job " + std::to_string(n + 1) + " differs",
                    jobs.entries[n].source + "," + jobs.entries[n].target + " not " +
                        expected[n].source + "," + expected[n].target);
    }
  }
  return 0;
}

// A source large enough for the pool, stopped from outside: a disk that fills
// up (a small tmpfs in a mount namespace of the test's own), a file-size
// limit, SIGKILL and an ending signal at random moments. On 2 and 8 CPUs the
// pool leaves the target and the report that one thread leaves; a kill
// leaves a prefix of the conversion, an ending signal whole lines.

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/run_texts.h"
#include "support/child_process.h"
#include "support/run_program.h"
#include "support/sanitizers.h"

namespace testing_support {
namespace {

// Lines of ASCII and pairs of the tiny table, of lengths from 0 to 120,
// ended by CR LF, and now and then by a CR alone: about `bytes` of them.
std::string PooledSource(std::size_t bytes) {
  std::string text;
  text.reserve(bytes + 200);
  for (unsigned line = 0; text.size() < bytes; ++line) {
    const unsigned width = (line * 37) % 121;
    for (unsigned at = 0; at < width; at += 4) text += (line + at) % 3 == 0 ? "ab" : "\xA1\xA2";
    text += line % 11 == 0 ? "\r" : "\r\n";
  }
  return text;
}

// The CPUs this process may use.
std::vector<int> UsableCpus() {
  cpu_set_t allowed;
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
  }
  return cpus;
}

// Keeps this process (a child of the test) to the last `count` of `cpus`,
// so that the program it starts has one pool thread a CPU.
bool KeepToCpus(const std::vector<int>& cpus, std::size_t count) {
  cpu_set_t some;
  CPU_ZERO(&some);
  for (std::size_t i = cpus.size() - std::min(count, cpus.size()); i < cpus.size(); ++i) {
    CPU_SET(cpus[i], &some);
  }
  return sched_setaffinity(0, sizeof some, &some) == 0;
}

// The CPU counts compared with one thread: 2 and 8, or as many as there are.
std::vector<std::size_t> PoolCpuCounts(std::size_t usable) {
  std::vector<std::size_t> counts;
  for (std::size_t count : {std::size_t{2}, std::size_t{8}}) {
    count = std::min(count, usable);
    if (count > 1 && std::find(counts.begin(), counts.end(), count) == counts.end()) {
      counts.push_back(count);
    }
  }
  return counts;
}

// What a run left: its status, its transcript and its target.
struct Outcome {
  int status = -1;
  std::string output;
  std::string target;
};

std::string Compared(const Outcome& got, const Outcome& want) {
  std::ostringstream text;
  text << "status " << got.status << " against " << want.status << "; target "
       << got.target.size() << " bytes against " << want.target.size();
  const auto cut = std::mismatch(got.target.begin(), got.target.end(), want.target.begin(),
                                 want.target.end());
  text << ", the same up to byte " << (cut.first - got.target.begin());
  if (got.output != want.output) text << "; transcripts differ:\n" << got.output << "\n--\n"
                                      << want.output;
  return text.str();
}

// About 6 MB of source, 6,016,732 bytes of target.
constexpr std::size_t kSourceBytes = 6 * 1000 * 1000;

class PoolStopsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cpus = UsableCpus();
    if (cpus.size() < 2) GTEST_SKIP() << "one CPU: the program has no pool";
  }

  // Runs the job SRC.TXT to OUT.TXT in `folder` on the last `count` CPUs.
  static Outcome RunOn(const RunFolder& folder, const std::vector<int>& cpus, std::size_t count,
                       long fileSizeLimit = -1) {
    Outcome outcome;
    const ChildResult child = RunInChild([&] {
      if (!KeepToCpus(cpus, count)) return 100;
      const RunResult result = folder.Run({.fileSizeLimit = fileSizeLimit});
      std::fwrite(result.output.data(), 1, result.output.size(), stdout);
      std::fflush(stdout);
      return result.status;
    }, {.captureStdout = true});
    outcome.status = child.status;
    outcome.output = child.output;
    outcome.target = folder.ReadFile("OUT.TXT");
    return outcome;
  }

  std::vector<int> cpus;
  const std::string source = PooledSource(kSourceBytes);
};

// A file-size limit at many places of the target: on 2 and 8 CPUs the same
// target, the same report and the same status as on one.
TEST_F(PoolStopsTest, AFileSizeLimitLeavesWhatOneThreadLeaves) {
  RunFolder folder;
  folder.WriteFile("GB-BIG5.TAB", kTinyTable);
  folder.WriteFile("SRC.TXT", source);
  folder.WriteFile("QUILMAR.FIL", "SRC.TXT,OUT.TXT\r\nSRC.TXT,NEXT.TXT\r\n");
  for (const long limit : {1L, 511L, 512L, 513L, 4096L, 200000L, 1048576L, 3333333L,
                           static_cast<long>(kSourceBytes) - 1000, 6010000L, 6016600L}) {
    const Outcome alone = RunOn(folder, cpus, 1, limit);
    ASSERT_EQ(alone.status, 255) << limit << ": " << alone.output;
    for (const std::size_t count : PoolCpuCounts(cpus.size())) {
      const Outcome pooled = RunOn(folder, cpus, count, limit);
      EXPECT_TRUE(pooled.status == alone.status && pooled.output == alone.output &&
                  pooled.target == alone.target)
          << "limit " << limit << ", " << count << " CPUs: " << Compared(pooled, alone);
    }
  }
}

// Checks runs that met a full disk on counts[i] CPUs against the first,
// on one: that one stopped with 255, and every other left the same target,
// transcript and status. Notes each difference and the target's length
// under `label` in `report`; returns how many differences there were.
int CompareWithOneThread(const std::vector<Outcome>& outcomes,
                         const std::vector<std::size_t>& counts, const std::string& label,
                         std::ostream& report) {
  int failures = 0;
  const Outcome& one = outcomes[0];
  if (one.status != 255) {
    report << label << ": one thread did not stop: " << one.output << "\n";
    ++failures;
  }
  for (std::size_t i = 1; i < outcomes.size(); ++i) {
    const Outcome& got = outcomes[i];
    if (got.status != one.status || got.output != one.output || got.target != one.target) {
      report << label << ", " << counts[i] << " CPUs: " << Compared(got, one) << "\n";
      ++failures;
    }
  }
  report << label << ": " << one.target.size() << " bytes of target\n";
  return failures;
}

// Runs `body` in a child with a mount namespace of its own, whose mounts no
// other process sees, handing it a report kept in `resultsPath`/REPORT.TXT
// and the CPU counts to compare: one first, then those of the pool. The
// child's status is body's, or 77 when no such namespace can be made.
template <typename Body>
ChildResult InPrivateMounts(const std::string& resultsPath, const std::vector<int>& usable,
                            Body body) {
  return RunInChild([&] {
    if (unshare(CLONE_NEWNS) != 0) return 77;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
    std::ofstream report(resultsPath + "/REPORT.TXT");
    std::vector<std::size_t> counts = {1};
    for (const std::size_t count : PoolCpuCounts(usable.size())) counts.push_back(count);
    return body(report, counts);
  });
}

// The program's run folder on a tmpfs of `bytes` bytes, mounted in the mount
// namespace of the calling process; false when it cannot be had.
bool MountSmallDisk(const std::string& folder, std::size_t bytes) {
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
  return mount("quilmar-full", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

// A disk that fills up at many places of the target, on a real file system
// (a small tmpfs that holds the source, the table and the target): on 2 and
// 8 CPUs the same target, report and status as on one.
TEST_F(PoolStopsTest, AFullDiskLeavesWhatOneThreadLeaves) {
  ScopedFolder results;
  const std::string resultsPath = results.path();
  const std::string src = source;
  const std::vector<int> usable = cpus;
  const ChildResult child = InPrivateMounts(resultsPath, usable, [&](std::ostream& report,
                                                                      const auto& counts) {
    int failures = 0;
    const std::size_t page = 4096;
    const std::size_t held = (src.size() + page - 1) / page * page + 2 * page;  // source and table
    for (const std::size_t room : {std::size_t{0}, page, 3 * page, 16 * page, 257 * page,
                                   1000 * page, 1111 * page, 1460 * page, 1468 * page}) {
      std::vector<Outcome> outcomes;
      for (const std::size_t count : counts) {
        RunFolder folder;
        if (!MountSmallDisk(folder.path(), held + room)) return 77;
        folder.WriteFile("GB-BIG5.TAB", kTinyTable);
        folder.WriteFile("SRC.TXT", src);
        folder.WriteFile("QUILMAR.FIL", "SRC.TXT,OUT.TXT\r\n");
        outcomes.push_back(RunOn(folder, usable, count));
        // Nothing of the folder is left under the mount.
        if (umount2(folder.path().c_str(), MNT_DETACH) != 0) return 78;
      }
      failures += CompareWithOneThread(outcomes, counts, "room " + std::to_string(room), report);
    }
    return failures == 0 ? 0 : 1;
  });
  if (child.status == 77) GTEST_SKIP() << "no mount namespace with a tmpfs could be made here";
  const std::string report = results.ReadFile("REPORT.TXT");
  std::printf("%s", report.c_str());
  EXPECT_EQ(child.status, 0) << report;
}

// Runs `command` through the shell, with the system folders on the path;
// true when it exits with 0.
bool Shell(const std::string& command) {
  const std::string line = "PATH=\"$PATH:/usr/sbin:/sbin\" " + command + " >/dev/null 2>&1";
  return std::system(line.c_str()) == 0;
}

// A disk that fills up, on a small ext4 image (in a loop device mounted in
// a mount namespace of the test's own). Such a file system can take more or
// fewer bytes by the sizes and places of the write requests (large folios),
// so this holds only while the pool's requests are one thread's, offset for
// offset and length for length: on 2 and 8 CPUs the same target, report and
// status as on one, at a few levels of room. Needs root, mkfs.ext4 and a
// free loop device; a mount is nothing qemu-user gives.
// ctest-labels: needs-native
TEST_F(PoolStopsTest, AFullExt4LeavesWhatOneThreadLeaves) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting an image needs root";
  if (!Shell("command -v mkfs.ext4") || !Shell("command -v mount")) {
    GTEST_SKIP() << "no mkfs.ext4 or mount here (e2fsprogs, util-linux)";
  }
  ScopedFolder results;
  const std::string resultsPath = results.path();
  const std::string src = source;
  const std::vector<int> usable = cpus;
  const ChildResult child = InPrivateMounts(resultsPath, usable, [&](std::ostream& report,
                                                                      const auto& counts) {
    int failures = 0;
    const std::string image = resultsPath + "/DISK.IMG";
    // Images that hold the source and the table, and 2 to 4 MB besides.
    for (const int megabytes : {10, 11, 12, 13}) {
      std::vector<Outcome> outcomes;
      for (const std::size_t count : counts) {
        RunFolder folder;
        std::remove(image.c_str());
        if (!Shell("truncate -s " + std::to_string(megabytes) + "M " + image) ||
            !Shell("mkfs.ext4 -q -F " + image)) {
          return 79;
        }
        if (!Shell("mount -o loop " + image + " " + folder.path())) return 78;
        folder.WriteFile("GB-BIG5.TAB", kTinyTable);
        folder.WriteFile("SRC.TXT", src);
        folder.WriteFile("QUILMAR.FIL", "SRC.TXT,OUT.TXT\r\n");
        outcomes.push_back(RunOn(folder, usable, count));
        // The loop device goes with the mount.
        if (umount2(folder.path().c_str(), 0) != 0) return 80;
      }
      std::remove(image.c_str());
      failures +=
          CompareWithOneThread(outcomes, counts, std::to_string(megabytes) + " MB", report);
    }
    return failures == 0 ? 0 : 1;
  });
  if (child.status == 77) GTEST_SKIP() << "no mount namespace could be made here";
  if (child.status == 78) GTEST_SKIP() << "the image could not be mounted (no loop device?)";
  const std::string report = results.ReadFile("REPORT.TXT");
  std::printf("%s", report.c_str());
  EXPECT_EQ(child.status, 0) << report;
}

// SIGKILL and an ending signal at random moments of a pooled conversion: a
// kill leaves a prefix of the conversion (the writes land in the file's
// order, so there is no hole), an ending signal whole converted lines.
TEST_F(PoolStopsTest, AKillLeavesAPrefixAndAnEndingSignalWholeLines) {
  if (kSanitized) GTEST_SKIP() << "the moments need the program's own speed";
  RunFolder folder;
  folder.WriteFile("GB-BIG5.TAB", kTinyTable);
  folder.WriteFile("SRC.TXT", PooledSource(4 * kSourceBytes));
  folder.WriteFile("QUILMAR.FIL", "SRC.TXT,OUT.TXT\r\n");
  const auto started = std::chrono::steady_clock::now();
  const RunResult whole = folder.Run();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  ASSERT_EQ(whole.status, 0) << whole.Describe();
  const std::string full = folder.ReadFile("OUT.TXT");
  std::mt19937 random(20270102);
  std::uniform_int_distribution<long long> moment(0, std::max<long long>(1, took.count()));
  int partial = 0;
  for (int round = 0; round < 16; ++round) {
    const int number = round % 2 == 0 ? SIGKILL : SIGTERM;
    std::remove((folder.path() + "/OUT.TXT").c_str());
    const RunResult result = folder.Run(
        {.signalNumber = number, .signalAfter = std::chrono::milliseconds(moment(random))});
    const std::string target = folder.ReadFile("OUT.TXT");
    const std::string label = "round " + std::to_string(round) + ", signal " +
                              std::to_string(number) + ": " + std::to_string(target.size()) +
                              " of " + std::to_string(full.size()) + " bytes";
    ASSERT_LE(target.size(), full.size()) << label;
    EXPECT_EQ(full.compare(0, target.size(), target), 0) << label;
    if (result.signal == number && number == SIGTERM) {
      EXPECT_TRUE(target.empty() || target.ends_with("\r\n")) << label;
    }
    partial += !target.empty() && target.size() < full.size();
  }
  std::printf("%d of 16 signals came in the middle of the conversion (%lld ms)\n", partial,
              static_cast<long long>(took.count()));
}

}  // namespace
}  // namespace testing_support

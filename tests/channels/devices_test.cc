/*
 * Runs device channels end to end, from the name that selects a device to the bytes that reach its
 * far side. The fixture's ports lead into a scratch folder, where plain files, a FIFO or a pseudo
 * terminal play the printer and the serial line. Tests go through a ChannelTable, which opens,
 * writes and closes the device, and compare either the raised error code, with 0 for none, or the
 * bytes that arrived. Where standard input or output must be replaced, the work runs in a child
 * process, and its exit status or captured output carries the result back.
 */
#include "channels/devices.h"
#include "host/posix_file_system.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "base/runtime_error.h"
#include "channels/file_channel.h"
#include "channels/line_io.h"
#include "console/console.h"
#include "support/child_process.h"
#include "support/raised_code.h"
#include "support/scoped_folder.h"
#include "support/string_sink.h"

namespace channels {

using base::OpenMode;
namespace error = base::error;

namespace {

// Gives failure messages a readable mode. The switch has no default, so the "?" after it answers
// for a value that matches none of the cases.
const char* ModeName(OpenMode mode) {
  switch (mode) {
    case OpenMode::Input: return "Input";
    case OpenMode::Output: return "Output";
    case OpenMode::Random: return "Random";
    case OpenMode::Append: return "Append";
    case OpenMode::Binary: return "Binary";
  }
  return "?";
}

using testing_support::CodeOf;

using testing_support::ChildOptions;
using testing_support::ChildResult;
using testing_support::RunInChild;
using testing_support::ScopedFolder;

// A name and the device it must select; nullopt means that the name selects no device.
struct WordCase {
  std::string name;
  std::optional<DeviceWord> word;
};

// The accepted rows vary letter case and carry text after the colon. The refused rows lack the
// colon, name an unknown device, or shift the word away from the start: in "C:LPT1:" the first
// four bytes are "C:LP" and the fifth is "T", so the later colon does not count.
TEST(DeviceNameTest, FourLettersAndAColon) {
  const WordCase cases[] = {
      {"KYBD:", DeviceWord::Kybd},
      {"scrn:", DeviceWord::Scrn},
      {"Cons:", DeviceWord::Cons},
      {"COM1:9600,N,8,1", DeviceWord::Com1},
      {"com2:", DeviceWord::Com2},
      {"LPT1:", DeviceWord::Lpt1},
      {"lpt1:", DeviceWord::Lpt1},
      {"LPT2:", DeviceWord::Lpt2},
      {"lPt3:BIN", DeviceWord::Lpt3},
      {"PIPE:", DeviceWord::Pipe},
      {"LPT1", std::nullopt},
      {"LPT", std::nullopt},
      {"LPT4:", std::nullopt},
      {"ABCD:", std::nullopt},
      {"LPT1X", std::nullopt},
      {"C:LPT1:", std::nullopt},
      {" LPT1:", std::nullopt},
  };
  for (const WordCase& row : cases) {
    EXPECT_EQ(DeviceNameOf(row.name), row.word) << "name: " << row.name;
  }
}

// Device channels on a fresh folder that also stands for the folder of the
// printer and serial nodes.
class DeviceTest : public testing::Test {
 protected:
  // Static because it runs while the fixture's members are still being initialised. The short
  // timeout keeps the tests that wait for a silent port quick.
  static DeviceContext PortsIn(const ScopedFolder& folder) {
    DeviceContext context;
    context.portFolder = folder.path();
    context.portTimeoutMilliseconds = 200;
    return context;
  }

  // Opens on channel 3 and returns the code raised, or 0. After a 0 the channel stays open, so a
  // caller that loops must close it before the next call.
  int OpenCode(std::string_view name, OpenMode mode) {
    return CodeOf([&] { channels.OpenChannel(name, 3, mode); });
  }

  // The order of these three members matters: `context` is built from the folder's path and
  // `channels` from `context`. Destruction runs backwards, so the channels go before the folder
  // that holds their files.
  ScopedFolder folder;
  DeviceContext context = PortsIn(folder);
  ChannelTable channels{host::PosixFileSystem(), context};
};

// A device name, the mode to open it in and the code expected; the table of accepted opens uses
// the same type with code 0.
struct RefusalCase {
  std::string name;
  OpenMode mode;
  int code;
};

// The nodes of LPT1 and COM1 exist, so their rows cannot pass or fail merely because a port is
// missing. The last two rows ask for ports without a node, where name, options and mode are all
// acceptable and the timeout is what remains.
TEST_F(DeviceTest, ModesAndOptionsThatDevicesRefuse) {
  folder.WriteFile("lp0", "");
  folder.WriteFile("ttyS0", "");
  const RefusalCase cases[] = {
      {"KYBD:", OpenMode::Random, error::kBadFileMode},
      {"KYBD:", OpenMode::Output, error::kBadFileMode},
      {"SCRN:", OpenMode::Input, error::kBadFileMode},
      {"SCRN:", OpenMode::Append, error::kBadFileMode},
      {"CONS:", OpenMode::Input, error::kBadFileMode},
      {"CONS:", OpenMode::Random, error::kBadFileMode},
      {"LPT1:", OpenMode::Input, error::kBadFileMode},
      {"COM1:", OpenMode::Binary, error::kBadFileMode},
      {"PIPE:", OpenMode::Input, error::kFeatureRemoved},
      {"PIPE:", OpenMode::Output, error::kFeatureRemoved},
      {"pipe:", OpenMode::Random, error::kFeatureRemoved},
      {"LPT1:XYZ", OpenMode::Output, error::kBadFileName},
      {"LPT1:BIN,", OpenMode::Output, error::kBadFileName},
      {"SCRN:X", OpenMode::Output, error::kBadFileName},
      {"CONS:X", OpenMode::Output, error::kBadFileName},
      {"KYBD:X", OpenMode::Input, error::kBadFileName},
      {"COM1:9601", OpenMode::Output, error::kBadFileName},
      {"COM1:fast", OpenMode::Output, error::kBadFileName},
      {"COM1:9600,X", OpenMode::Output, error::kBadFileName},
      {"COM1:9600,N,9", OpenMode::Output, error::kBadFileName},
      {"COM1:9600,N,8,3", OpenMode::Output, error::kBadFileName},
      {"COM1:9600,N,8,1,RS", OpenMode::Output, error::kBadFileName},
      // No node: the port does not answer.
      {"LPT2:", OpenMode::Output, error::kDeviceTimeout},
      {"COM2:", OpenMode::Output, error::kDeviceTimeout},
  };
  for (const RefusalCase& row : cases) {
    EXPECT_EQ(OpenCode(row.name, row.mode), row.code)
        << row.name << " in mode " << ModeName(row.mode);
    // A refused open must leave nothing behind under its number; the next row opens channel 3
    // again.
    EXPECT_EQ(channels.Find(3), nullptr) << row.name;
  }
}

// Options may be in lower case, and fields may be left empty: "COM1:,,,2" gives no speed, parity
// or data bits and sets just the fourth field, the stop bits.
TEST_F(DeviceTest, AcceptedOpens) {
  folder.WriteFile("lp0", "");
  folder.WriteFile("ttyS0", "");
  const RefusalCase cases[] = {
      {"SCRN:", OpenMode::Output, 0},
      {"CONS:", OpenMode::Output, 0},
      {"KYBD:", OpenMode::Input, 0},
      {"LPT1:", OpenMode::Output, 0},
      {"lpt1:bin", OpenMode::Random, 0},
      {"COM1:", OpenMode::Output, 0},
      {"COM1:1200,e,7,2", OpenMode::Random, 0},
      {"COM1:,,,2", OpenMode::Output, 0},
  };
  for (const RefusalCase& row : cases) {
    EXPECT_EQ(OpenCode(row.name, row.mode), 0) << row.name;
    // Frees channel 3 for the next row.
    channels.CloseChannels({3});
  }
}

// A Random open of the screen succeeds but the channel reports Output, so later mode checks see an
// output channel. Channel 1 is still open when the screen is opened again on channel 3, which a
// disk file's identity rule could refuse; the empty name shows that there is no such identity
// here.
TEST_F(DeviceTest, ScreenTakesRandomAsOutputAndRefusesItsLength) {
  channels.OpenChannel("SCRN:", 1, OpenMode::Random, 1);
  FileChannel* screen = channels.Find(1);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->mode(), OpenMode::Output);
  EXPECT_EQ(screen->Width(), kScreenWidth);
  EXPECT_EQ(screen->LineEnd(), "\n");  // the console's line end
  EXPECT_TRUE(screen->name().empty());
  EXPECT_EQ(CodeOf([&] { channels.ChannelLength(1); }), error::kIllegalFunctionCall);
  // Device channels take no part in the already-open rule.
  EXPECT_EQ(OpenCode("SCRN:", OpenMode::Output), 0);
  channels.CloseAllChannels();
}

// Devices that accept Random get past the open and fail with the illegal function call, while
// those that refuse the mode or the device itself keep their own codes. LPT2 therefore gives a
// different code here than when it is opened for Output, where the missing node is a timeout.
TEST_F(DeviceTest, PresenceProbeOfDevices) {
  folder.WriteFile("lp0", "");
  const RefusalCase cases[] = {
      {"SCRN:", OpenMode::Random, error::kIllegalFunctionCall},
      {"LPT1:", OpenMode::Random, error::kIllegalFunctionCall},
      // No node for these: the probe refuses them before any printer is asked.
      {"LPT2:", OpenMode::Random, error::kIllegalFunctionCall},
      {"lpt3:", OpenMode::Random, error::kIllegalFunctionCall},
      {"Lpt2:BIN", OpenMode::Random, error::kIllegalFunctionCall},
      {"KYBD:", OpenMode::Random, error::kBadFileMode},
      {"CONS:", OpenMode::Random, error::kBadFileMode},
      {"PIPE:", OpenMode::Random, error::kFeatureRemoved},
  };
  for (const RefusalCase& row : cases) {
    EXPECT_EQ(CodeOf([&] { channels.PresenceProbe(row.name, 1); }), row.code) << row.name;
    // Closes whatever a probe may have left open, so that the rows stay independent.
    channels.CloseAllChannels();
  }
}

// The Random open stands outside CodeOf on purpose: it must succeed although the node does not
// exist yet, and the timeout must come from the write instead. Once the node is there, the same
// open and write deliver the line with CR LF.
TEST_F(DeviceTest, PrinterOpenedForRandomIsReachedAtItsFirstByte) {
  channels.OpenChannel("LPT1:", 2, OpenMode::Random, 1);
  EXPECT_EQ(CodeOf([&] { PutLine(channels, 2, "AB"); }), error::kDeviceTimeout);
  channels.CloseAllChannels();
  folder.WriteFile("lp0", "");
  channels.OpenChannel("LPT1:", 2, OpenMode::Random, 1);
  PutLine(channels, 2, "AB");
  channels.CloseChannels({2});
  EXPECT_EQ(folder.ReadFile("lp0"), "AB\r\n");
}

// Without a fifth byte the name selects no device, so an ordinary file called LPT1 appears in the
// scratch folder.
TEST_F(DeviceTest, DeviceWordWithoutColonIsAFile) {
  channels.OpenChannel("LPT1", 2, "O");
  PutLine(channels, 2, "X");
  channels.CloseChannels({2});
  EXPECT_EQ(folder.ReadFile("LPT1"), "X\r\n");
}

// The context holds no console sink, so the bytes go to standard output itself. Control and high
// bytes must arrive unchanged, and WriteBytes must add no line end after "CD". Status 7 shows that
// the child got as far as its _exit.
TEST_F(DeviceTest, ConsoleBytesGoStraightToStandardOutput) {
  ChildOptions capture;
  capture.captureStdout = true;
  ChildResult result = RunInChild(
      [&] {
        ChannelTable table(host::PosixFileSystem(), context);
        table.OpenChannel("cons:", 2, "O");
        PutLine(table, 2, "AB\x1A\xB0\xA1");
        table.Find(2)->WriteBytes("CD");
        _exit(7);  // without closing: nothing may wait in a buffer
        return 0;
      },
      capture);
  EXPECT_EQ(result.status, 7);
  EXPECT_EQ(result.output, "AB\x1A\xB0\xA1\r\nCD");
}

// The screen device turns an LF inside the text into a line end of the transcript: "A\nB" comes
// out as A, CR LF, B, CR LF. Compare the console device, which leaves that LF alone.
TEST_F(DeviceTest, ScreenOutputGoesThroughTheConsole) {
  testing_support::StringSink transcript;
  console::Console console(false, transcript, nullptr, 80, 25);
  DeviceContext withConsole = context;
  withConsole.screen = &console.screenDevice();
  ChannelTable table(host::PosixFileSystem(), withConsole);
  table.OpenChannel("SCRN:", 2, "O");
  PutLine(table, 2, "LINE");
  EXPECT_EQ(transcript.All(), "LINE\r\n");  // before the close
  PutLine(table, 2, "A\nB");
  EXPECT_EQ(transcript.All(), "LINE\r\nA\r\nB\r\n");
  table.CloseChannels({2});
}

// Both sinks are set, so a mix-up would show: through the screen's sink the inner LF would become
// CR LF. Here the LF and the escape byte pass as they are, and the one CR LF is the line writer's.
TEST_F(DeviceTest, ConsoleOutputGoesThroughTheConsolesDeviceSink) {
  testing_support::StringSink transcript;
  console::Console console(false, transcript, nullptr, 80, 25);
  DeviceContext withConsole = context;
  withConsole.screen = &console.screenDevice();
  withConsole.console = &console.consoleDevice();
  ChannelTable table(host::PosixFileSystem(), withConsole);
  table.OpenChannel("CONS:", 2, "O");
  PutLine(table, 2, "A\nB\x1b");
  EXPECT_EQ(transcript.All(), "A\nB\x1b\r\n");
  table.CloseChannels({2});
}

// With no screen sink in the context the device falls back to standard output. Leaving by _exit
// skips the destructors, so the line must have been written by the time PutLine returns.
TEST_F(DeviceTest, ScreenWithoutConsoleWritesStandardOutput) {
  ChildOptions capture;
  capture.captureStdout = true;
  ChildResult result = RunInChild(
      [&] {
        ChannelTable table(host::PosixFileSystem(), context);
        table.OpenChannel("SCRN:", 2, "O");
        PutLine(table, 2, "LINE");
        _exit(0);
        return 0;
      },
      capture);
  EXPECT_EQ(result.output, "LINE\r\n");
}

// At width 80 the line of 100 bytes is split into 80 and 20, and the line end after the 20 is the
// line's own. With BIN the width is unlimited and the same 100 bytes stay whole.
TEST_F(DeviceTest, PrinterPutsInLineEndsAtItsWidthUnlessBinary) {
  folder.WriteFile("lp0", "");
  const std::string line(100, 'x');
  channels.OpenChannel("LPT1:", 2, "O");
  EXPECT_EQ(channels.Find(2)->Width(), kPrinterWidth);
  PutLine(channels, 2, line);
  PutLine(channels, 2, "ab");
  EXPECT_EQ(folder.ReadFile("lp0"), std::string(80, 'x') + "\r\n" + std::string(20, 'x') +
                                        "\r\nab\r\n");  // written before the close
  channels.CloseChannels({2});

  folder.WriteFile("lp1", "");
  channels.OpenChannel("LPT2:BIN", 2, "O");
  EXPECT_EQ(channels.Find(2)->Width(), base::kUnlimitedWidth);
  PutLine(channels, 2, line);
  channels.CloseChannels({2});
  EXPECT_EQ(folder.ReadFile("lp1"), line + "\r\n");
}

// A FIFO gives both kinds of silence: opening it for writing cannot complete without a reader, and
// once it is full a writer can go no further. The reader is opened with O_NONBLOCK because its own
// open would otherwise wait for a writer.
TEST_F(DeviceTest, PrinterThatDoesNotAnswerTimesOut) {
  ASSERT_EQ(mkfifo(folder.PathOf("lp0").c_str(), 0666), 0);
  // Nobody reads the pipe: the printer cannot be opened.
  EXPECT_EQ(OpenCode("LPT1:", OpenMode::Output), error::kDeviceTimeout);
  // A reader that takes nothing: the printer stops taking bytes.
  int reader = open(folder.PathOf("lp0").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  channels.OpenChannel("LPT1:BIN", 2, "O");
  // Sixty-four of these blocks make 4 MiB, while a Linux pipe holds 64 KiB by default, so the loop
  // must meet a full pipe.
  const std::string block(64 * 1024, 'p');
  EXPECT_EQ(CodeOf([&] {
              for (int i = 0; i < 64; ++i) channels.Find(2)->WriteBytes(block);
            }),
            error::kDeviceTimeout);
  channels.CloseAllChannels();
  // Closed after the channel: a write to a pipe without readers would raise SIGPIPE.
  close(reader);
}

// A serial port played by a pseudo terminal: the node ttyS0 leads to its
// terminal side, and the test reads and writes the other side.
class SerialTest : public DeviceTest {
 protected:
  // grantpt and unlockpt must come before anyone opens the terminal side. O_NOCTTY keeps the
  // terminal from becoming the test process's controlling terminal. The symbolic link makes COM1
  // lead to it.
  void SetUp() override {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    ASSERT_EQ(symlink(ptsname(master), folder.PathOf("ttyS0").c_str()), 0);
  }
  // Also runs when SetUp stopped early; `master` is then perhaps still -1, and closing that merely
  // fails.
  void TearDown() override { close(master); }

  // The settings of the port's terminal side.
  termios PortSettings() {
    // Settings belong to the terminal and not to a descriptor, so this second open sees what the
    // channel has set. If the open fails, the zeroed settings are returned.
    termios settings{};
    int port = open(folder.PathOf("ttyS0").c_str(), O_RDWR | O_NOCTTY);
    tcgetattr(port, &settings);
    close(port);
    return settings;
  }

  // Collects until at least `count` bytes are there, since one read may bring fewer. A read may
  // also bring more, and the surplus stays in the result, so a comparison notices extra bytes.
  // With too few bytes it waits for as long as the terminal side is open.
  std::string ReadMaster(std::size_t count) {
    std::string bytes;
    char chunk[64];
    while (bytes.size() < count) {
      ssize_t got = read(master, chunk, sizeof chunk);
      if (got <= 0) break;
      bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return bytes;
  }

  int master = -1;
};

TEST_F(SerialTest, OptionsSetTheLine) {
  // A pseudo terminal keeps the speed and the stop bits; it always reports
  // 8 data bits without parity, so those two are not seen here.
  channels.OpenChannel("COM1:1200,E,7,2", 2, "O");
  termios settings = PortSettings();
  EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B1200));
  EXPECT_EQ(cfgetispeed(&settings), static_cast<speed_t>(B1200));
  EXPECT_NE(settings.c_cflag & CSTOPB, 0u);
  // Canonical mode would hold input back until a line is complete, echo would send it back to the
  // sender, and output processing could rewrite line ends.
  EXPECT_EQ(settings.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_EQ(settings.c_oflag & OPOST, 0u);
  channels.CloseChannels({2});

  // The same terminal has just been used at 1200 with two stop bits; an open without options must
  // arrive at 9600 and one stop bit.
  channels.OpenChannel("COM1:", 2, "O");
  settings = PortSettings();
  EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B9600));
  EXPECT_EQ(settings.c_cflag & CSTOPB, 0u);
  channels.CloseChannels({2});
}

// The serial line end is a lone CR, and an LF within the text is kept: A, B, CR, C, LF, CR are the
// six bytes awaited.
TEST_F(SerialTest, LinesEndWithCrAndReadingEndsAtCtrlZ) {
  channels.OpenChannel("COM1:9600,N,8,1", 2, "O");
  PutLine(channels, 2, "AB");
  PutLine(channels, 2, "C\n");
  EXPECT_EQ(ReadMaster(6), "AB\rC\n\r");  // raw: nothing translated
  channels.CloseChannels({2});

  channels.OpenChannel("COM1:", 1, "I");
  // The byte 1A ends the text, so "Z" counts as a line without a CR of its own, and the "q" behind
  // it must never be delivered.
  ASSERT_EQ(write(master, "XY\rZ\x1Aq", 6), 6);
  std::string line;
  ReadLine(channels, 1, line);
  EXPECT_EQ(line, "XY");
  ReadLine(channels, 1, line);
  EXPECT_EQ(line, "Z");
  EXPECT_TRUE(channels.AtEndOfFile(1));
  channels.CloseChannels({1});
}

// Each step that fails returns a status of its own, from 90 to 95, because the exit status is what
// the parent gets to see.
TEST_F(DeviceTest, KeyboardReadsStandardInputUntilCtrlZ) {
  ChildResult result = RunInChild([&] {
    int keys[2];
    if (pipe(keys) != 0) return 90;
    // The literal is split before "d", which would otherwise be read as a further digit of the hex
    // escape. Six bytes fit into the pipe, so writing before anyone reads does not block.
    if (write(keys[1], "ab\rc\x1A" "d", 6) != 6) return 91;
    // With the write end closed, a read past the Ctrl-Z would meet the end of the pipe instead of
    // waiting forever.
    close(keys[1]);
    dup2(keys[0], 0);
    ChannelTable table(host::PosixFileSystem(), context);
    if (CodeOf([&] { table.OpenChannel("KYBD:", 1, OpenMode::Input); }) != 0) return 92;
    std::string first;
    std::string second;
    ReadLine(table, 1, first);
    ReadLine(table, 1, second);
    if (first != "ab" || second != "c") return 93;
    if (!table.AtEndOfFile(1)) return 94;
    if (CodeOf([&] { table.ChannelLength(1); }) != error::kIllegalFunctionCall) return 95;
    return 0;
  });
  EXPECT_EQ(result.status, 0);
}

// Standard output that refuses a console device's bytes, in a child whose
// standard output is the file or device that refuses them.
enum class RefusingOutput { DevFull, FullFileSystem, FileSizeLimit };

// `code` comes back as the child's exit status, so it must differ from the status that marks a
// failed set-up.
struct RefusedOutputCase {
  const char* device;
  bool throughConsole;  // the console's device sinks, or none (standard output itself)
  RefusingOutput output;
  int code;
};

// Puts standard output on a file of a tmpfs of 16 KiB, mounted in a mount
// namespace of the child's own (with a user namespace when the child may not
// mount otherwise), so that nothing stays mounted when it ends.
bool OutputOnAFullFileSystem(const std::string& folder) {
  // A mount namespace alone needs privilege. If that is refused, a user namespace is made along
  // with it, in which the child may mount.
  if (unshare(CLONE_NEWNS) != 0) {
    // Both ids are read before entering the user namespace; until its maps are written, getuid and
    // getgid no longer give the outer ids.
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    // Writes the text with a single write, as the kernel requires for the id maps, and counts a
    // short write as a failure.
    auto put = [](const char* path, const std::string& text) {
      int fd = open(path, O_WRONLY);
      bool done = fd >= 0 && write(fd, text.data(), text.size()) == ssize_t(text.size());
      if (fd >= 0) close(fd);
      return done;
    };
    // An unprivileged process must deny setgroups before it may write gid_map. The result is not
    // looked at here, since a refusal that matters makes the gid_map write fail. For user 1000 the
    // uid map reads "0 1000 1": id 0 inside stands for 1000 outside, for one id.
    put("/proc/self/setgroups", "deny");
    if (!put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      return false;
    }
  }
  // Makes the mounts private first; under shared propagation the tmpfs would also appear in the
  // parent's namespace.
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  const std::string point = folder + "/full";
  if (mkdir(point.c_str(), 0700) != 0 && errno != EEXIST) return false;
  if (mount("quilmar-test", point.c_str(), "tmpfs", 0, "size=16k") != 0) return false;
  int fd = open((point + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  return fd >= 0 && dup2(fd, 1) == 1;
}

// The code depends on what standard output is: /dev/full fails with ENOSPC just as a full file
// system does, yet it is expected as a device error and the full file system as a full disk.
// Passing a size limit counts as a full disk too.
TEST(RefusedStandardOutputTest, ConsoleDeviceBytesThatStandardOutputRefusesStopTheRun) {
  const RefusedOutputCase cases[] = {
      {"CONS:", true, RefusingOutput::DevFull, error::kDeviceIoError},
      {"CONS:", false, RefusingOutput::DevFull, error::kDeviceIoError},
      {"SCRN:", true, RefusingOutput::DevFull, error::kDeviceIoError},
      {"CONS:", true, RefusingOutput::FullFileSystem, error::kDiskFull},
      {"CONS:", false, RefusingOutput::FullFileSystem, error::kDiskFull},
      {"SCRN:", true, RefusingOutput::FullFileSystem, error::kDiskFull},
      {"SCRN:", false, RefusingOutput::FullFileSystem, error::kDiskFull},
      {"CONS:", true, RefusingOutput::FileSizeLimit, error::kDiskFull},
  };
  for (const RefusedOutputCase& c : cases) {
    ScopedFolder folder(false);
    ChildOptions options;
    if (c.output == RefusingOutput::FileSizeLimit) options.fileSizeLimit = 1000;
    // Tells a child that could not prepare its output from one that raised the wrong code.
    constexpr int kNotSetUp = 98;
    ChildResult result = RunInChild(
        [&] {
          if (c.output == RefusingOutput::DevFull) {
            int fd = open("/dev/full", O_WRONLY);
            if (fd < 0 || dup2(fd, 1) != 1) return kNotSetUp;
          } else if (c.output == RefusingOutput::FullFileSystem) {
            if (!OutputOnAFullFileSystem(folder.path())) return kNotSetUp;
          } else {
            int fd = open(folder.PathOf("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || dup2(fd, 1) != 1) return kNotSetUp;
          }
          // Built after descriptor 1 has been replaced, so the console's own output meets the
          // refusing target as well.
          console::Console console(false, -1);
          // Stands outside CodeOf: an error raised here would not be turned into a status. The
          // device's writes that follow must still report their refusal.
          console.WriteLine("the run's own text: a refusal of it is let be");
          DeviceContext context;
          if (c.throughConsole) {
            context.screen = &console.screenDevice();
            context.console = &console.consoleDevice();
          }
          ChannelTable table(host::PosixFileSystem(), context);
          return CodeOf([&] {
            table.OpenChannel(c.device, 2, "O");
            const std::string line(999, 'x');
            // The text alone comes to 99,900 bytes, well past the 16 KiB of the tmpfs. Open,
            // writes and close share one CodeOf, so the refusal counts at whichever of them it
            // appears.
            for (int i = 0; i < 100; ++i) PutLine(table, 2, line);
            table.CloseChannels({2});
          });
        },
        options);
    const std::string name = std::string(c.device) + (c.throughConsole ? " console " : " alone ") +
                             std::to_string(static_cast<int>(c.output));
    ASSERT_NE(result.status, kNotSetUp) << name << ": the refusing output could not be made";
    EXPECT_EQ(result.status, c.code) << name;
  }
}

// The counterpart of the refusals: the same console sinks on an output that accepts the bytes
// raise nothing, and an escape sequence is passed on without being carried out.
TEST(RefusedStandardOutputTest, RedirectedStandardOutputThatTakesEverythingIsNoError) {
  ScopedFolder folder(false);
  ChildOptions capture;
  capture.captureStdout = true;
  ChildResult result = RunInChild(
      [&] {
        console::Console console(false, -1);
        DeviceContext context;
        context.screen = &console.screenDevice();
        context.console = &console.consoleDevice();
        ChannelTable table(host::PosixFileSystem(), context);
        return CodeOf([&] {
          table.OpenChannel("CONS:", 2, "O");
          PutLine(table, 2, "A\x1b[2J");
          table.CloseChannels({2});
        });
      },
      capture);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "A\x1b[2J\r\n") << "byte for byte";
}

// A target whose file is the run's own terminal is drawn as the console
// device draws, through the context's terminal sink; any other file is a file.
TEST(TerminalTargetTest, OnlyTheRunsTerminalBecomesTheConsoleDevice) {
  testing_support::StringSink drawn;
  DeviceContext context;
  context.terminal = &drawn;
  ScopedFolder folder(false);
  folder.WriteFile("plain", "");
  EXPECT_EQ(OpenTerminalTarget(folder.PathOf("plain"), OpenMode::Output, context), nullptr);
  EXPECT_EQ(OpenTerminalTarget("/dev/null", OpenMode::Output, context), nullptr);
  EXPECT_EQ(OpenTerminalTarget(folder.PathOf("missing"), OpenMode::Output, context), nullptr);

  int controller = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(controller, 0);
  ASSERT_EQ(grantpt(controller), 0);
  ASSERT_EQ(unlockpt(controller), 0);
  // Copied into a string because ptsname returns a static buffer that a later call may overwrite.
  const std::string pane = ptsname(controller);
  // A terminal that is not the run's own stays a character device.
  EXPECT_EQ(OpenTerminalTarget(pane, OpenMode::Output, context), nullptr);
  ChildResult result = RunInChild([&] {
    // The same terminal as the child's standard output: the console device.
    int fd = open(pane.c_str(), O_RDWR | O_NOCTTY);
    // Makes the pane this child's standard output, which is what turns the same path from a
    // foreign terminal into the run's own.
    if (fd < 0 || dup2(fd, 1) != 1) return 98;
    testing_support::StringSink sink;
    DeviceContext ours;
    ours.terminal = &sink;
    std::unique_ptr<Device> device = OpenTerminalTarget(pane, OpenMode::Output, ours);
    if (device == nullptr) return 1;
    // The terminal matches here too, but Append does not give the console device.
    if (OpenTerminalTarget(pane, OpenMode::Append, ours) != nullptr) return 2;
    device->Write("A\x1b]0;x\a");
    // The sink lives in the child's memory, so it is compared here and the verdict returned as a
    // status. The control sequence must reach it unchanged.
    return sink.All() == "A\x1b]0;x\a" && device->Width() == base::kUnlimitedWidth ? 0 : 3;
  });
  // Closed once the child has ended, as closing this side hangs up the terminal the child was
  // using.
  close(controller);
  EXPECT_EQ(result.status, 0);
}

}  // namespace
}  // namespace channels

/*
 * Checks how a typed DOS-style name becomes two things: a canonical name in capitals, used to
 * compare names, and a host path in the host's own spelling, used to reach the file. The first
 * tests give CanonicalName a fake file system, where the working directory, the entries and the
 * failures can be set freely. Tables of rows then cover the shape of names, the length limit, the
 * look-up of folder parts and the wildcards. The last part repeats the mapping on a real folder
 * through a ChannelTable, where probing, opening and deleting all have to reach the same file.
 */
#include "channels/file_names.h"
#include "host/posix_file_system.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/runtime_error.h"
#include "channels/devices.h"
#include "channels/file_channel.h"
#include "channels/line_io.h"
#include "support/child_process.h"
#include "support/fake_file_system.h"
#include "support/raised_code.h"
#include "support/scoped_folder.h"
#include "support/texts.h"

namespace channels {

namespace error = base::error;

namespace {

using testing_support::CodeOf;

using testing_support::FakeFileSystem;
using testing_support::Repeat;
using testing_support::ScopedFolder;

// What OpenChannel makes of a name: "device <n>" for a device word, else the
// canonical name (with " [wildcard]" when its last part holds one), or
// "error <code>".
std::string Classify(std::string_view name, host::FileSystem& fileSystem) {
  // Device words are tried first and need no file system. LPT1: gives device 5, the number of its
  // enumerator, while LPT1 without the colon goes on to the path rules.
  if (std::optional<DeviceWord> word = DeviceNameOf(name)) {
    return "device " + std::to_string(static_cast<int>(*word));
  }
  try {
    HostName resolved = CanonicalName(name, fileSystem);
    return resolved.canonical + (resolved.wildcard ? " [wildcard]" : "");
  } catch (const base::RuntimeError& error) {
    return "error " + std::to_string(error.code);
  }
}

struct NameCase {
  // A std::string because one row holds a zero byte, where a plain C string would end too early.
  std::string name;
  std::string expected;
};

// The working directory is /data, one level below the root.
TEST(CanonicalNameTest, RulesOfTheCanonicalForm) {
  // ABCDEFGHIJKL has no dot, so 8 letters make the name, the next 3 the extension, and L is
  // dropped. With a dot, more than 8 letters before it are an error, while extra letters after it
  // are only dropped: README.MARKD becomes README.MAR. Relative names go behind C:\DATA\, and
  // since that is one level deep, a second .. would climb above the root and is refused.
  const NameCase cases[] = {
      // One file under several spellings.
      {"GB-BIG5.TAB", "C:\\DATA\\GB-BIG5.TAB"},
      {"gb-big5.tab", "C:\\DATA\\GB-BIG5.TAB"},
      {"C:\\DATA\\GB-BIG5.TAB", "C:\\DATA\\GB-BIG5.TAB"},
      {"c:\\data\\gb-big5.tab", "C:\\DATA\\GB-BIG5.TAB"},
      {"c:gb-big5.tab", "C:\\DATA\\GB-BIG5.TAB"},
      {"\\data\\gb-big5.tab", "C:\\DATA\\GB-BIG5.TAB"},
      // Separators stay as written.
      {"/data/gb-big5.tab", "C:/DATA/GB-BIG5.TAB"},
      {"sub/x.txt", "C:\\DATA\\SUB/X.TXT"},
      // The 8-plus-3 shape.
      {"ABCDEFGHIJKL", "C:\\DATA\\ABCDEFGH.IJK"},
      {"abcdefgh.txt", "C:\\DATA\\ABCDEFGH.TXT"},
      {"ABCDEFGHIJ.TXT", "error 64"},
      {"ABCDEFGHIJKL.TXT", "error 64"},
      {"README.MARKD", "C:\\DATA\\README.MAR"},
      {"A.B.C", "error 64"},
      {"LONGDIRECTORY\\X", "C:\\DATA\\LONGDIRE.CTO\\X"},
      // Refused and accepted bytes.
      {"A,B.TXT", "error 64"},
      {"A;B.TXT", "error 64"},
      {"A+B.TXT", "error 64"},
      {"A\"B", "error 64"},
      {"A<B", "error 64"},
      {"A=B", "error 64"},
      {"A[B]", "error 64"},
      {"A|B", "error 64"},
      {"A\tB", "error 64"},
      {std::string("A\0B", 3), "error 64"},
      {"MY FILE.TXT", "C:\\DATA\\MY FILE.TXT"},
      {"\xB0\xA1\xB0\xA2.txt", "C:\\DATA\\\xB0\xA1\xB0\xA2.TXT"},
      {"A-B_C~1!.$$$", "C:\\DATA\\A-B_C~1!.$$$"},
      // Drives.
      {"D:X.TXT", "error 68"},
      {"d:\\X.TXT", "error 68"},
      {"@:X.TXT", "error 68"},
      {"C:", "C:\\DATA\\"},
      // "." and "..".
      {"SUB\\..\\X.TXT", "C:\\DATA\\X.TXT"},
      {".\\X.TXT", "C:\\DATA\\X.TXT"},
      {"..\\X.TXT", "C:\\X.TXT"},
      {"..\\..\\X.TXT", "error 64"},
      {"\\..\\X.TXT", "error 64"},
      {"SUB\\.", "C:\\DATA\\SUB\\"},
      {".", "C:\\DATA\\"},
      {"..", "C:\\"},
      {"SUB\\..", "C:\\DATA\\"},
      {"...", "error 64"},
      {"...\\X", "error 64"},
      {".A", "error 64"},
      {"..A", "error 64"},
      {"SUB\\.A\\X", "error 64"},
      // Wildcards: only the last part's mark is reported.
      {"*.TXT", "C:\\DATA\\*.TXT [wildcard]"},
      {"a?c", "C:\\DATA\\A?C [wildcard]"},
      {"*\\X.TXT", "C:\\DATA\\*\\X.TXT"},
      // Device words need their colon; other words with a colon are names.
      {"LPT1:", "device 5"},
      {"lpt1:", "device 5"},
      {"LPT1", "C:\\DATA\\LPT1"},
      {"ABCD:", "error 64"},
      {"LPT4:", "error 64"},
  };
  FakeFileSystem fileSystem;
  fileSystem.AddDirectory("/data/sub");
  fileSystem.SetWorkingDirectory("/data");
  for (const NameCase& row : cases) {
    EXPECT_EQ(Classify(row.name, fileSystem), row.expected) << "name: " << row.name;
  }
}

TEST(CanonicalNameTest, LengthLimitCountsTheWholeCanonicalForm) {
  FakeFileSystem fileSystem;
  fileSystem.SetWorkingDirectory("/data");
  // 1 + 14 * 9 = 127 bytes. The 129 with the drive are the longest form accepted, so the same name
  // with one more letter is refused in the second row.
  const std::string deep = "\\" + Repeat("ABCDEFGH\\", 14);  // "C:" + 127 bytes = 129
  const NameCase cases[] = {
      {deep, "C:" + deep},
      {deep + "A", "error 64"},
      {Repeat("ABCDEFGH\\", 14) + "ABCD", "error 64"},  // 130 bytes
      // Extension bytes after the third are dropped before they count.
      {Repeat("A", 130), "C:\\DATA\\AAAAAAAA.AAA"},
      // Dropped extension bytes and removed parts never hold more than 129.
      {"X" + Repeat("\\.", 70), "C:\\DATA\\X\\"},
  };
  for (const NameCase& row : cases) {
    EXPECT_EQ(Classify(row.name, fileSystem), row.expected) << "name of " << row.name.size()
                                                            << " bytes: " << row.name;
  }
}

TEST(CanonicalNameTest, WorkingDirectoryIsTakenAsTheHostSpellsIt) {
  FakeFileSystem fileSystem;
  // Typed, this last part would be refused for its plus sign and its several dots. In the working
  // directory it is accepted: having no short shape, it enters the canonical form whole and in
  // capitals, while the host path keeps its case.
  fileSystem.SetWorkingDirectory("/Home/my long+folder.name.d");
  HostName resolved = CanonicalName("x.txt", fileSystem);
  EXPECT_EQ(resolved.canonical, "C:\\HOME\\MY LONG+FOLDER.NAME.D\\X.TXT");
  EXPECT_EQ(resolved.hostPath, "/Home/my long+folder.name.d/x.txt");
  // ".." reaches into the working directory's parts in both forms.
  resolved = CanonicalName("..\\Other\\y", fileSystem);
  EXPECT_EQ(resolved.canonical, "C:\\HOME\\OTHER\\Y");
  EXPECT_EQ(resolved.hostPath, "/Home/Other/y");
}

TEST(CanonicalNameTest, WorkingDirectoryAtTheRoot) {
  // With no directory set the fake stands at the root, so there is no part that .. could remove.
  FakeFileSystem fileSystem;
  EXPECT_EQ(Classify("x.txt", fileSystem), "C:\\X.TXT");
  EXPECT_EQ(Classify("..", fileSystem), "error 64");
  // The root is itself a separator, so joining must not give //x.txt, and the root alone must stay
  // / and not become an empty path.
  EXPECT_EQ(CanonicalName("x.txt", fileSystem).hostPath, "/x.txt");
  EXPECT_EQ(CanonicalName(".", fileSystem).hostPath, "/");
}

TEST(CanonicalNameTest, UnreadableWorkingDirectoryIsDeviceUnavailable) {
  FakeFileSystem fileSystem;
  // The file exists, so the errors below can come only from the working directory.
  fileSystem.AddFile("/data/x.txt", "x");
  fileSystem.FailWorkingDirectory(ENOENT);
  EXPECT_EQ(Classify("x.txt", fileSystem), "error 68");
  // C: alone means the drive's current directory, so it needs the working directory although no
  // other part follows.
  EXPECT_EQ(Classify("C:", fileSystem), "error 68");
  // A name from the root does not need it.
  EXPECT_EQ(Classify("\\data\\x.txt", fileSystem), "C:\\DATA\\X.TXT");
}

// A name whose spelling needs the folder's listing: a listing that breaks
// off is the host's error, through the one table, not a folder without the
// name; a folder closed to the run, or missing, has nothing to give.
TEST(CanonicalNameTest, ListingThatBreaksOffIsAnError) {
  struct Case {
    int err;
    const char* expected;  // what opening a name in another case gives
  };
  for (const Case& c : {Case{EIO, "error 57"}, Case{EOVERFLOW, ""}, Case{EACCES, "missing"},
                        Case{ENOENT, "missing"}}) {
    FakeFileSystem fileSystem;
    // The stored spelling differs in case from the name asked for, so only a listing can bring the
    // two together. With the exact spelling a failed listing might not show at all.
    fileSystem.AddFile("/data/Memo.Txt", "x");
    fileSystem.SetWorkingDirectory("/data");
    fileSystem.FailListings(c.err);
    channels::HostName resolved;
    std::string got;
    try {
      resolved = channels::CanonicalName("memo.TXT", fileSystem);
      // The name can be missing in two ways: the resolver says so itself, or it gives a path that
      // the fake does not hold.
      got = resolved.missing || !fileSystem.Exists(resolved.hostPath) ? "missing" : "found";
    } catch (const base::RuntimeError& error) {
      got = "error " + std::to_string(error.code);
    }
    // A row with no expected text asks only that an error is raised, whatever its code; the other
    // rows compare the exact result.
    if (*c.expected == '\0') {
      EXPECT_TRUE(got.starts_with("error ")) << c.err << ": " << got;
    } else {
      EXPECT_EQ(got, c.expected) << c.err;
    }
  }
}

TEST(CanonicalNameTest, WorkingDirectoryTooDeepRefusesRelativeNames) {
  FakeFileSystem fileSystem;
  // The working directory counts by the shapes of its parts: 130 letters are 12.
  fileSystem.SetWorkingDirectory("/" + Repeat("d", 130));
  EXPECT_EQ(Classify("x.txt", fileSystem), "C:\\DDDDDDDD.DDD\\X.TXT");
  fileSystem.SetWorkingDirectory("/" + Repeat("dddddddd/", 15));
  EXPECT_EQ(Classify("x.txt", fileSystem), "error 64");
  EXPECT_EQ(Classify("\\x.txt", fileSystem), "C:\\X.TXT");
  // 14 parts: "C:\" + 14 * 9 = 129, full before any byte of the name.
  fileSystem.SetWorkingDirectory("/" + Repeat("dddddddd/", 14));
  // 129 bytes are still allowed, so C: alone resolves. One letter more makes 130 and is refused.
  EXPECT_EQ(Classify("C:", fileSystem), "C:\\" + Repeat("DDDDDDDD\\", 14));
  EXPECT_EQ(Classify("x", fileSystem), "error 64");
}

struct SpellingCase {
  std::string name;
  std::string hostPath;
};

// A part that exists takes the spelling of the folder's entry; a part that does not takes the
// typed spelling after shaping, with its case unchanged.
TEST(CanonicalNameTest, HostPathTakesEachPartsSpelling) {
  FakeFileSystem fileSystem;
  fileSystem.AddFile("/Work/Dir/gb-big5.tab");
  fileSystem.AddFile("/Work/Dir/Sub/Data.Txt");
  // The 12-letter name ABCDEFGHIJKL reaches this entry: shaped, it is ABCDEFGH.IJK, which differs
  // from the entry only in case.
  fileSystem.AddFile("/Work/Dir/abcdefgh.ijk");
  fileSystem.SetWorkingDirectory("/Work/Dir");
  const SpellingCase cases[] = {
      {"GB-BIG5.TAB", "/Work/Dir/gb-big5.tab"},
      {"\\WORK\\DIR\\GB-BIG5.TAB", "/Work/Dir/gb-big5.tab"},
      {"sub\\data.txt", "/Work/Dir/Sub/Data.Txt"},
      {"ABCDEFGHIJKL", "/Work/Dir/abcdefgh.ijk"},
      // Missing parts keep the user's shaped spelling, original case.
      {"out.txt", "/Work/Dir/out.txt"},
      {"NewDir\\Out.Txt", "/Work/Dir/NewDir/Out.Txt"},
      {"LongFileName", "/Work/Dir/LongFile.Nam"},
      {"Report.Markdown", "/Work/Dir/Report.Mar"},
      {"abc.", "/Work/Dir/abc"},
      {"Sub\\..\\GB-BIG5.TAB", "/Work/Dir/gb-big5.tab"},
      {"..\\x", "/Work/x"},
  };
  for (const SpellingCase& row : cases) {
    EXPECT_EQ(CanonicalName(row.name, fileSystem).hostPath, row.hostPath) << "name: " << row.name;
  }
}

TEST(CanonicalNameTest, FolderPartsAreFoundByTheirShapes) {
  FakeFileSystem fileSystem;
  fileSystem.AddFile("/home/user/Documents/NOTE.TXT");
  // This folder and the next both shape to DOCUMENT.SXY. The one that is later in byte order is
  // added first, so taking the first entry added would give the wrong folder.
  fileSystem.AddFile("/home/user/Documentsxyz/B.TXT");
  fileSystem.AddFile("/home/user/Documentsxyw/A.TXT");
  // Present so that it can be passed over: as a last part, the typed LongFileName is shaped to
  // LongFile.Nam and must not fall back to the entry with the long name.
  fileSystem.AddFile("/home/user/LongFileName");
  fileSystem.AddFile("/home/user/Papers.d/P.TXT");
  fileSystem.SetWorkingDirectory("/home/user");
  const SpellingCase cases[] = {
      {"Documents\\NOTE.TXT", "/home/user/Documents/NOTE.TXT"},
      {"DOCUMENT.S\\note.txt", "/home/user/Documents/NOTE.TXT"},
      {"\\home\\user\\documents\\NOTE.TXT", "/home/user/Documents/NOTE.TXT"},
      // Two folders of one shape: the first in byte order.
      {"DOCUMENT.SXY\\A.TXT", "/home/user/Documentsxyw/A.TXT"},
      {"Papers.d\\P.TXT", "/home/user/Papers.d/P.TXT"},
      // The last part is never found by its shape, not even a folder's.
      {"LongFileName", "/home/user/LongFile.Nam"},
      {"Documents", "/home/user/Document.s"},
      // A name that ends with a separator names the folder itself.
      {"Documents\\", "/home/user/Documents/"},
      {"Documents\\.", "/home/user/Documents/"},
      {"NOTHING\\", "/home/user/NOTHING/"},
  };
  for (const SpellingCase& row : cases) {
    EXPECT_EQ(CanonicalName(row.name, fileSystem).hostPath, row.hostPath) << "name: " << row.name;
  }
}

TEST(CanonicalNameTest, WorkingDirectoryTakesTheShapesOfItsParts) {
  FakeFileSystem fileSystem;
  fileSystem.AddFile("/srv/My Documents/Letters2024/MEMO.TXT");
  fileSystem.SetWorkingDirectory("/srv/My Documents/Letters2024");
  // My Documents has 12 bytes with its blank, so it splits into MY DOCUM and ENT and loses the s.
  // Letters2024 has 11 and loses nothing. The host path keeps both long names.
  HostName shortForm = CanonicalName("MEMO.TXT", fileSystem);
  EXPECT_EQ(shortForm.canonical, "C:\\SRV\\MY DOCUM.ENT\\LETTERS2.024\\MEMO.TXT");
  EXPECT_EQ(shortForm.hostPath, "/srv/My Documents/Letters2024/MEMO.TXT");
  // Written out, typed: the same canonical name and the same file.
  for (std::string_view name : {"\\srv\\My Documents\\Letters2024\\memo.txt",
                                "C:\\SRV\\MY DOCUM.ENT\\LETTERS2.024\\MEMO.TXT",
                                "..\\Letters2024\\MEMO.TXT"}) {
    // Typed parts have to be shaped just as those of the working directory are. Otherwise one file
    // would have two canonical names, depending on how much of its path was written out.
    HostName typed = CanonicalName(name, fileSystem);
    EXPECT_EQ(typed.canonical, shortForm.canonical) << name;
    EXPECT_EQ(typed.hostPath, shortForm.hostPath) << name;
  }
}

struct ShortFormCase {
  std::string entry;
  // No value means that the entry has no short form. A wildcard passes over such an entry, as it
  // does .hidden.tmp in the listing test below.
  std::optional<std::string> shortForm;
};

TEST(ShortFormTest, EntriesTakeTheEightPlusThreeShape) {
  // A host folder may hold names that could not be typed. A second dot, a leading dot, a comma or
  // a backslash leaves no short form, while a name that is merely too long is cut: verylongname
  // gives VERYLONG.NAM.
  const ShortFormCase cases[] = {
      {"gb-big5.tab", "GB-BIG5.TAB"},
      {"verylongname", "VERYLONG.NAM"},
      {"readme.markdown", "README.MAR"},
      {"abc.", "ABC"},
      {"archive.tar.gz", std::nullopt},
      {".hidden", std::nullopt},
      {"a,b", std::nullopt},
      {"a\\b", std::nullopt},
      {"", std::nullopt},
  };
  for (const ShortFormCase& row : cases) {
    EXPECT_EQ(ShortFormOf(row.entry), row.shortForm) << "entry: " << row.entry;
  }
}

struct WildcardCase {
  // The part before the dot and the part after it are matched as two separate fields, so a lone *
  // covers only names without an extension.
  std::string pattern;
  std::string shortForm;
  bool matches;
};

TEST(WildcardTest, DosWildcardMeaning) {
  // At the end of a field ? may stand for no byte, so AB? matches AB. In A?C against AC the ?
  // takes the C, and the pattern's own C finds nothing left. A * settles the rest of its field, so
  // the B in A*B is not looked at.
  const WildcardCase cases[] = {
      {"*.TXT", "A.TXT", true},
      {"*.TXT", "ABCDEFGH.TXT", true},
      {"*.TXT", "A.TX", false},
      {"*.TXT", "A", false},
      {"*", "A", true},
      {"*", "A.TXT", false},  // the pattern has no extension
      {"*.*", "A.TXT", true},
      {"*.*", "A", true},
      {"A*.T*", "ABCD.TXT", true},
      {"A*B", "ACC", true},  // nothing after a "*" counts in its field
      {"A?C", "ABC", true},
      {"A?C", "AC", false},
      {"AB?", "AB", true},  // "?" matches no byte at the end
      {"AB??.T??", "AB.T", true},
      {"?", "AB", false},
      {"A.?", "A.B", true},
      {"A.?", "A.BC", false},
      {"a*.txt", "ABC.TXT", true},
  };
  for (const WildcardCase& row : cases) {
    EXPECT_EQ(MatchesWildcard(row.pattern, row.shortForm), row.matches)
        << "pattern " << row.pattern << " against " << row.shortForm;
  }
}

TEST(MatchingFilesTest, OrdinaryFilesInListingOrder) {
  FakeFileSystem fileSystem;
  fileSystem.AddFile("/data/b.tmp");
  fileSystem.AddFile("/data/A.TMP");
  fileSystem.AddFile("/data/c.txt");
  // Ends in .tmp, but its leading dot leaves it without a short form, so *.TMP does not find it.
  fileSystem.AddFile("/data/.hidden.tmp");
  // A folder whose name fits the pattern; it must stay out of the result, which holds ordinary
  // files only.
  fileSystem.AddDirectory("/data/d.tmp");
  fileSystem.AddFile("/data/sub/e.tmp");
  fileSystem.SetWorkingDirectory("/data");
  HostName pattern = CanonicalName("*.TMP", fileSystem);
  // b.tmp stands before A.TMP because it was added first. Sorting by byte value would turn the two
  // round.
  EXPECT_EQ(MatchingFiles(pattern, fileSystem),
            (std::vector<std::string>{"/data/b.tmp", "/data/A.TMP"}));
  pattern = CanonicalName("sub\\?.tmp", fileSystem);
  EXPECT_EQ(MatchingFiles(pattern, fileSystem), (std::vector<std::string>{"/data/sub/e.tmp"}));
  // A folder that does not exist gives an empty result and raises nothing.
  pattern = CanonicalName("none\\*.*", fileSystem);
  EXPECT_TRUE(MatchingFiles(pattern, fileSystem).empty());
}

// ------------------------------------------------ the mapping on a real folder

class HostMappingTest : public testing::Test {
 protected:
  // Resolves against the process's real working directory, which here is the scoped folder.
  std::string HostPathOf(std::string_view name) {
    return CanonicalName(name, host::PosixFileSystem()).hostPath;
  }
  std::string Here(std::string_view entry) {
    // Uses current_path and not folder.path(), so the expected path is spelled as the host reports
    // the working directory. The two could differ if a symbolic link lies on the way.
    return std::filesystem::current_path().string() + "/" + std::string(entry);
  }

  ScopedFolder folder;
  ChannelTable channels{host::PosixFileSystem()};
};

// One file in small letters has to serve the resolver, the probe and the open alike. The last
// check makes sure that no second file in capitals was made on the way.
TEST_F(HostMappingTest, LowerCaseFileServesTheCapitalName) {
  folder.WriteFile("gb-big5.tab", " 0102");
  EXPECT_EQ(HostPathOf("GB-BIG5.TAB"), Here("gb-big5.tab"));
  EXPECT_TRUE(channels.PresenceProbe("GB-BIG5.TAB", 4));
  channels.OpenChannel("GB-BIG5.TAB", 2, base::OpenMode::Input);
  std::string line;
  ReadLine(channels, 2, line);
  EXPECT_EQ(line, " 0102");
  channels.CloseAllChannels();
  EXPECT_FALSE(folder.Exists("GB-BIG5.TAB"));
}

// Needs a host folder that keeps names apart when they differ only in case; elsewhere the three
// writes would land in one file.
TEST_F(HostMappingTest, ExactSpellingWinsOverCaseVariants) {
  folder.WriteFile("data.txt", "lower");
  folder.WriteFile("Data.txt", "mixed");
  folder.WriteFile("DATA.TXT", "upper");
  EXPECT_EQ(HostPathOf("Data.txt"), Here("Data.txt"));
  EXPECT_EQ(HostPathOf("DATA.TXT"), Here("DATA.TXT"));
  EXPECT_EQ(HostPathOf("data.txt"), Here("data.txt"));
}

// Capitals come before small letters in byte order, so Data.txt is ahead of dAta.txt and daTa.txt.
// Adding a data.txt here would change the answer: the spelling in small letters is taken before
// byte order counts, as the delete test below shows with a.txt.
TEST_F(HostMappingTest, FirstVariantInByteOrderWhenNoneIsExact) {
  folder.WriteFile("dAta.txt", "2");
  folder.WriteFile("daTa.txt", "3");
  folder.WriteFile("Data.txt", "1");
  EXPECT_EQ(HostPathOf("DATA.TXT"), Here("Data.txt"));
  // Folder parts follow the same order: U comes before u, so SUB wins over Sub, and x.txt exists
  // only in SUB.
  mkdir(folder.PathOf("Sub").c_str(), 0777);
  mkdir(folder.PathOf("SUB").c_str(), 0777);
  folder.WriteFile("SUB/x.txt", "x");
  EXPECT_EQ(HostPathOf("sub\\X.TXT"), Here("SUB/x.txt"));
}

TEST_F(HostMappingTest, NewTargetIsCreatedWithTheTypedSpelling) {
  channels.OpenChannel("out.txt", 2, "O");
  PutLine(channels, 2, "ABC");
  channels.CloseChannels({2});
  EXPECT_EQ(folder.ReadFile("out.txt"), "ABC\r\n");
  // Counting the entries shows that nothing was created beside out.txt, such as a variant in
  // capitals.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                          std::filesystem::directory_iterator()),
            1);
  // Written again under capitals, the same file is reached and replaced.
  channels.OpenChannel("OUT.TXT", 2, "O");
  // DE is one byte shorter than ABC, so a byte left over from the first run would show in the
  // content.
  PutLine(channels, 2, "DE");
  channels.CloseChannels({2});
  EXPECT_EQ(folder.ReadFile("out.txt"), "DE\r\n");
  EXPECT_FALSE(folder.Exists("OUT.TXT"));
}

TEST_F(HostMappingTest, TargetNamingItsSourceInLowerCaseIsAlreadyOpen) {
  folder.WriteFile("SRC.TXT", "abc");
  channels.OpenChannel("SRC.TXT", 1, "I");
  // Output here would replace the very file that channel 1 reads, so it is refused under each
  // spelling tried: relative, absolute with slashes, and with drive and backslashes.
  EXPECT_EQ(CodeOf([&] { channels.OpenChannel("src.txt", 2, "O"); }), error::kFileAlreadyOpen);
  EXPECT_EQ(CodeOf([&] { channels.OpenChannel(Here("src.txt"), 2, "O"); }),
            error::kFileAlreadyOpen);
  // The path from Here starts at the root, so C: in front and backslashes for its slashes make it
  // a complete DOS-style name.
  std::string written = "C:" + Here("src.txt");
  std::replace(written.begin(), written.end(), '/', '\\');
  // Comparing the canonical names on their own tells a naming error apart from an error in the
  // already-open rule checked next.
  EXPECT_EQ(CanonicalName(written, host::PosixFileSystem()).canonical,
            CanonicalName("SRC.TXT", host::PosixFileSystem()).canonical);
  EXPECT_EQ(CodeOf([&] { channels.OpenChannel(written, 2, "O"); }), error::kFileAlreadyOpen);
  channels.CloseAllChannels();
  EXPECT_EQ(folder.ReadFile("SRC.TXT"), "abc");
}

TEST_F(HostMappingTest, DeleteFileRemovesOnlyTheReachedFile) {
  folder.WriteFile("a.txt", "lower");
  folder.WriteFile("A.txt", "mixed");
  channels.DeleteFile("A.TXT");  // no exact spelling: small letters come before other variants
  EXPECT_FALSE(folder.Exists("a.txt"));
  EXPECT_TRUE(folder.Exists("A.txt"));
  // With a.txt gone, the same name now reaches A.txt. Each call removes one file, and a third call
  // finds none.
  channels.DeleteFile("A.TXT");
  EXPECT_FALSE(folder.Exists("A.txt"));
  EXPECT_EQ(CodeOf([&] { channels.DeleteFile("A.TXT"); }), error::kFileNotFound);
}

TEST_F(HostMappingTest, DeleteFileWithWildcards) {
  folder.WriteFile("x.tmp", "1");
  folder.WriteFile("Y.TMP", "2");
  folder.WriteFile("z.txt", "3");
  // Has two dots and therefore no short form, so the pattern cannot reach it.
  folder.WriteFile("long.tmp.bak", "4");
  mkdir(folder.PathOf("d.tmp").c_str(), 0777);
  // One open file among the matches is enough to make the delete raise. Once the channel is
  // closed, the same pattern goes through.
  channels.OpenChannel("x.tmp", 1, "I");
  EXPECT_EQ(CodeOf([&] { channels.DeleteFile("*.TMP"); }), error::kFileAlreadyOpen);
  channels.CloseChannels({1});
  channels.DeleteFile("*.TMP");
  EXPECT_FALSE(folder.Exists("x.tmp"));
  EXPECT_FALSE(folder.Exists("Y.TMP"));
  EXPECT_TRUE(folder.Exists("z.txt"));
  EXPECT_TRUE(folder.Exists("long.tmp.bak"));
  EXPECT_TRUE(folder.Exists("d.tmp"));
  // The folder d.tmp still fits the pattern by name, but with no ordinary file left the result is
  // that nothing was found.
  EXPECT_EQ(CodeOf([&] { channels.DeleteFile("*.TMP"); }), error::kFileNotFound);
}

TEST_F(HostMappingTest, DeleteFileRefusals) {
  folder.WriteFile("ro.txt", "x");
  chmod(folder.PathOf("ro.txt").c_str(), 0444);
  testing_support::ChildOptions asNobody;
  // Root is not held back by permissions, so the refusal is looked for in a child without
  // privileges.
  asNobody.dropPrivileges = true;
  testing_support::ChildResult result = testing_support::RunInChild(
      [&] {
        ChannelTable table(host::PosixFileSystem());
        return CodeOf([&] { table.DeleteFile("RO.TXT"); });
      },
      asNobody);
  // This code, and not kFileNotFound, also shows that RO.TXT in capitals did reach ro.txt.
  EXPECT_EQ(result.status, error::kPathFileAccessError);
  EXPECT_TRUE(folder.Exists("ro.txt"));
  // Neither of these names a file in the folder: a device word counts as a bad file name for
  // deleting, and the drive D is unavailable.
  EXPECT_EQ(CodeOf([&] { channels.DeleteFile("LPT1:"); }), error::kBadFileName);
  EXPECT_EQ(CodeOf([&] { channels.DeleteFile("D:X.TXT"); }), error::kDeviceUnavailable);
}

}  // namespace
}  // namespace channels

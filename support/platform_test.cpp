#include "support/platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>

#include "support/binary_file.h"
#include "support/console.h"
#include "support/dir_search.h"
#include "support/io_result.h"
#include "support/line_marking.h"
#include "support/mem_platform.h"
#include "support/paths.h"
#include "support/text_file.h"
#include "testing/fault_platform.h"
#include "testing/test_platform.h"
#include "testing/test_util.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using testing::ModelLines;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

std::vector<std::string> ReadAllLines(Platform& os, const std::string& path) {
  TextFile f(os, path);
  EXPECT_EQ(f.Reset(), 0);
  std::vector<std::string> lines;
  while (!f.Eof()) {
    std::string line;
    EXPECT_EQ(f.ReadLn(line), 0);
    lines.push_back(line);
  }
  return lines;
}

TEST(TextFileTest, LineRules) {
  TempDir dir;
  testing::TestPlatform os;
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\nc", {"ab", "c"}},  // inner CR dropped, last line without end
      // A 0x1A is dropped wherever it stands; the text after it is read.
      {"one\ntwo\x1Athree\n", {"one", "twothree"}},
      {"\x1Aone\n\x1A\x1A", {"one"}},
      {"one\n\x1A\ntwo", {"one", "", "two"}},
      {"\x1A", {}},
      {std::string(254, 'z') + "\x1A\x1Azz\r\x1A\nq", {std::string(255, 'z'), "q"}},
      {std::string(300, 'y') + "\r\x1A\nnext", {std::string(255, 'y'), "next"}},
      {"", {}},
      {"x\n\n", {"x", ""}},
      {std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
      {std::string(300, 'x') + "\nnext\n", {std::string(255, 'x'), "next"}},
      {std::string(300, 'x') + "\r\nnext", {std::string(255, 'x'), "next"}},
      {std::string(300, 'y') + "\rnext", {std::string(255, 'y'), "next"}},
      {std::string(254, 'z') + "\r\nq", {std::string(254, 'z'), "q"}},
      {std::string(255, 'z') + "\nq", {std::string(255, 'z'), "q"}},
      // Ends past the first 64 bytes of the read, and past the next 64.
      {std::string(100, 'w') + "\r\n" + std::string(130, 'v') + "\nu",
       {std::string(100, 'w'), std::string(130, 'v'), "u"}},
  };
  for (const auto& c : cases) {
    WriteBytes(dir.Path("t.txt"), c.bytes);
    EXPECT_EQ(ReadAllLines(os, dir.Path("t.txt")), c.lines) << c.bytes.substr(0, 20);
  }
}

// NextLine hands out views where it can; it must read exactly the lines ReadLn reads, also
// where lines cross the read buffer's edges.
class TextFileMarkingTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { UsePlainLineMarkingForTesting(GetParam()); }
  void TearDown() override { UsePlainLineMarkingForTesting(false); }
};

INSTANTIATE_TEST_SUITE_P(VectorAndPlain, TextFileMarkingTest, ::testing::Bool());

TEST_P(TextFileMarkingTest, NextLineReadsWhatReadLnReads) {
  TempDir dir;
  testing::TestPlatform os;
  std::string mixed;
  for (int i = 0; mixed.size() < 300 * 1024; ++i) {
    mixed += std::string(static_cast<std::size_t>(i * 37 % 300), static_cast<char>('a' + i % 26));
    mixed += i % 5 == 0 ? "\r\n" : i % 7 == 0 ? "\r" : i % 11 == 0 ? "\rx\r\n" : "\n";
  }
  for (const std::string& bytes :
       {mixed, std::string("a\r\nb\n\nc"), std::string("one\ntwo\x1Athree\n"),
        std::string(250, 'z') + "\x1A\x1A\x1A\x1A\x1A\x1Azzzzzz\r\nq\x1A",
        std::string(254, 'z') + "\r\nq", std::string(253, 'z') + "\r\nq",
        std::string(255, 'z') + "\r\nq", std::string(100 * 1024, 'q'),
        std::string(" \t a1\n\x1A"
                    "a2\n \ra3\nxa\n\ta4\r\n") +
            std::string(300, ' ') + "a\rq\nq"}) {
    WriteBytes(dir.Path("t.txt"), bytes);
    TextFile f(os, dir.Path("t.txt"));
    ASSERT_EQ(f.Reset(), 0);
    std::vector<std::string> lines;
    std::string_view view;
    while (f.NextLine(view)) lines.emplace_back(view);
    EXPECT_EQ(lines, ReadAllLines(os, dir.Path("t.txt"))) << bytes.substr(0, 20);
    EXPECT_EQ(lines, ModelLines(bytes)) << bytes.substr(0, 20);

    // NextLineWhere hands every line it passes over to its test, and stops where it says.
    ASSERT_EQ(f.Reset(), 0);
    std::vector<std::string> passed;
    std::size_t stops = 0;
    auto every_tenth = [&](std::string_view l) {
      passed.emplace_back(l);
      return passed.size() % 10 == 0;
    };
    while (f.NextLineWhere(view, every_tenth)) {
      ++stops;
      EXPECT_EQ(view, passed.back());
    }
    EXPECT_EQ(passed, lines) << bytes.substr(0, 20);
    EXPECT_EQ(stops, lines.size() / 10);

    // Searching for the lines that begin with a letter or two, blanks aside, finds all of them
    // (a CR or 0x1A dropped before or between the letters included), and passes over only
    // other lines.
    for (std::string_view letter : {"a", "q", "z", "a2", "zz"}) {
      auto begins = [letter](std::string_view l) {
        std::size_t at = l.find_first_not_of(" \t");
        return at != std::string_view::npos && l.substr(at).starts_with(letter);
      };
      std::vector<std::string> wanted, found;
      for (const std::string& l : lines) {
        if (begins(l)) wanted.push_back(l);
      }
      LineStarts starts;
      starts.AddBeginning(letter.size(), [letter](std::size_t j) { return letter.substr(j, 1); });
      ASSERT_EQ(f.Reset(), 0);
      while (f.NextLineWhere(view, starts, begins)) found.emplace_back(view);
      EXPECT_EQ(found, wanted) << bytes.substr(0, 20) << " " << letter;
    }
  }
}

TEST(TextFileTest, HugeLineWithoutEndReadsInBoundedPieces) {
  TempDir dir;
  testing::TestPlatform os;
  WriteBytes(dir.Path("big"), std::string(100 * 1024, 'q'));
  EXPECT_EQ(ReadAllLines(os, dir.Path("big")), std::vector<std::string>{std::string(255, 'q')});
}

TEST(TextFileTest, WritesCrLfAndAppends) {
  TempDir dir;
  testing::TestPlatform os;
  TextFile f(os, dir.Path("out.txt"));
  ASSERT_EQ(f.Rewrite(), 0);
  EXPECT_EQ(f.WriteLn("one"), 0);
  EXPECT_EQ(f.Write("tw"), 0);
  EXPECT_EQ(f.WriteLn("o"), 0);
  EXPECT_EQ(f.Close(), 0);
  ASSERT_EQ(f.Append(), 0);
  EXPECT_EQ(f.WriteLn("three"), 0);
  f.Close();
  EXPECT_EQ(ReadBytes(dir.Path("out.txt")), "one\r\ntwo\r\nthree\r\n");
}

TEST(TextFileTest, ResultCodes) {
  TempDir dir;
  testing::TestPlatform os;
  TextFile missing(os, dir.Path("none.txt"));
  EXPECT_EQ(missing.Reset(), io::kFileNotFound);
  EXPECT_EQ(missing.Append(), io::kFileNotFound);
  TextFile no_dir(os, dir.Path("nodir/none.txt"));
  EXPECT_EQ(no_dir.Reset(), io::kPathNotFound);
  EXPECT_EQ(no_dir.Rewrite(), io::kPathNotFound);
  TextFile closed(os, dir.Path("x"));
  std::string line;
  EXPECT_EQ(closed.ReadLn(line), io::kNotOpenForInput);
  EXPECT_EQ(closed.WriteLn("x"), io::kNotOpenForOutput);
  TextFile unbound(os);
  EXPECT_EQ(unbound.Reset(), io::kNotAssigned);
}

TEST(TextFileTest, EmptyNameWritesToConsole) {
  testing::TestPlatform os;
  {
    TextFile f(os, "");
    ASSERT_EQ(f.Append(), 0);
    f.WriteLn("hello");
    f.Close();
  }
  EXPECT_EQ(os.console, "hello\r\n");
}

// A FIFO or device under a text file's name is refused at once: opened plainly, a FIFO
// without a writer (or reader) would block the run for ever.
TEST(TextFileTest, OnlyRegularFilesOpen) {
  TempDir dir;
  testing::TestPlatform os;
  const std::string fifo = dir.Path("chat.log");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directories(dir.Path("sub"));
  for (const std::string& name :
       {fifo, dir.Path("CHAT.LOG"), dir.Path("sub"), std::string("/dev/null")}) {
    TextFile f(os, name);
    EXPECT_EQ(f.Reset(), io::kAccessDenied) << name;
    EXPECT_EQ(f.Append(), io::kAccessDenied) << name;
    EXPECT_EQ(f.Rewrite(), io::kAccessDenied) << name;
    EXPECT_FALSE(f.IsOpen());
  }
  // With a reader waiting, the FIFO is still no text file.
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  TextFile f(os, fifo);
  EXPECT_EQ(f.Rewrite(), io::kAccessDenied);
  ::close(reader);
  // A regular file opened the same way reads and writes as ever (blocking again).
  ASSERT_EQ(TextFile(os, dir.Path("t.txt")).Rewrite(), 0);
  TextFile t(os, dir.Path("t.txt"));
  ASSERT_EQ(t.Append(), 0);
  EXPECT_EQ(t.WriteLn("x"), 0);
  EXPECT_EQ(t.Close(), 0);
  EXPECT_EQ(ReadAllLines(os, dir.Path("t.txt")), std::vector<std::string>{"x"});
}

// Writing to a reader that has gone away does not end the program.
TEST(TextFileTest, ClosedReaderGivesAnErrorNotASignal) {
  testing::TestPlatform os;
  os.pass_console = true;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  std::fflush(stdout);
  int saved = ::dup(1);
  ::dup2(fds[1], 1);
  ConsoleWriteLine(os, "lost");
  ::dup2(saved, 1);
  ::close(saved);
  ::close(fds[1]);
}

TEST(PathTest, CaseFallbackFindsExistingNames) {
  TempDir dir;
  testing::TestPlatform os;
  fs::create_directories(dir.Path("Echo/Area"));
  WriteBytes(dir.Path("Echo/Area/12.MSG"), "x");
  EXPECT_EQ(OsPath(os, dir.Path("ECHO\\area\\12.msg")), dir.Path("Echo/Area/12.MSG"));
  // A new file keeps its own name, in the directory the disk has.
  EXPECT_EQ(OsPath(os, dir.Path("echo/AREA/13.msg")), dir.Path("Echo/Area/13.msg"));
  EXPECT_EQ(OsPath(os, dir.Path("none/x.msg")), dir.Path("none/x.msg"));
  EXPECT_TRUE(PathExists(os, dir.Path("echo/area/12.msg")));
  EXPECT_TRUE(IsDirectory(os, dir.Path("ECHO")));
}

TEST(PathTest, ExpandPathFoldsDots) {
  testing::TestPlatform os;
  EXPECT_EQ(ExpandPath(os, "/a/b/../c/./d"), "/a/c/d");
  EXPECT_EQ(ExpandPath(os, "\\x\\y\\"), "/x/y/");
  EXPECT_EQ(ExpandPath(os, "/.."), "/");
}

TEST(DirSearchTest, WildcardsMaskAndAttributes) {
  TempDir dir;
  testing::TestPlatform os;
  WriteBytes(dir.Path("2.msg"), "ab");
  WriteBytes(dir.Path("10.MSG"), "abc");
  WriteBytes(dir.Path("lastread"), "");
  fs::create_directories(dir.Path("sub.msg"));
  DirSearch search(os);
  std::map<std::string, std::uint32_t> found;
  for (bool ok = search.FindFirst(dir.Path("*.msg"), 0x21); ok; ok = search.FindNext()) {
    found[search.Found().name] = search.Found().attr;
  }
  EXPECT_EQ(found, (std::map<std::string, std::uint32_t>{{"10.MSG", 0x20}, {"2.msg", 0x20}}));
  EXPECT_EQ(search.LastError(), io::kNoMoreFiles);

  ASSERT_TRUE(search.FindFirst(dir.Path("SUB.*"), 0x3F));
  EXPECT_EQ(search.Found().attr, kAttrDirectory);
  EXPECT_FALSE(search.FindFirst(dir.Path("sub.msg"), 0x21));
  EXPECT_FALSE(search.FindFirst(dir.Path("none/*.msg"), 0x3F));
  EXPECT_EQ(search.LastError(), io::kPathNotFound);
}

// The names-only listing finds exactly the files the full search finds with the scan's mask,
// whatever kind of entry stands under a matching name.
TEST(DirSearchTest, RegularFileNamesAsTheSearchFindsThem) {
  TempDir dir;
  testing::TestPlatform os;
  WriteBytes(dir.Path("2.msg"), "ab");
  WriteBytes(dir.Path("10.MSG"), "abc");
  WriteBytes(dir.Path("7.msg"), "");
  fs::permissions(dir.Path("7.msg"), fs::perms::owner_read);
  WriteBytes(dir.Path("lastread"), "");
  fs::create_directories(dir.Path("sub.msg"));
  ASSERT_EQ(::mkfifo(dir.Path("5.msg").c_str(), 0600), 0);
  fs::create_symlink(dir.Path("2.msg"), dir.Path("3.msg"));
  fs::create_symlink(dir.Path("gone"), dir.Path("4.msg"));
  fs::create_directory_symlink(dir.Path("sub.msg"), dir.Path("6.msg"));

  std::vector<std::string> searched, listed;
  DirSearch search(os);
  for (bool ok = search.FindFirst(dir.Path("*.MSG"), 0x21); ok; ok = search.FindNext()) {
    searched.push_back(search.Found().name);
  }
  EXPECT_EQ(ForEachRegularFile(os, dir.Path("*.MSG"),
                               [&](std::string_view name) { listed.emplace_back(name); }),
            io::kOk);
  std::sort(searched.begin(), searched.end());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"10.MSG", "2.msg", "3.msg", "7.msg"}));
  EXPECT_EQ(listed, searched);

  EXPECT_EQ(ForEachRegularFile(os, dir.Path("none/*.msg"), [](std::string_view) {}),
            io::kPathNotFound);
}

TEST(DirSearchTest, WildcardTable) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.msg", "12.MSG", true},
      {"*.msg", "12.msgx", false},
      {"?.msg", "1.msg", true},
      {"?.msg", "12.msg", false},
      {"*", "anything", true},
      {"*.*", "noext", true},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false},
      {"EVERYDAY.FLG", "everyday.flg", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
  }
}

TEST(BinaryFileTest, CreateNewRefusesExistingFile) {
  TempDir dir;
  testing::TestPlatform os;
  WriteBytes(dir.Path("a"), "keep");
  BinaryFile f(os);
  bool exists = false;
  EXPECT_NE(f.CreateNew(dir.Path("a"), &exists), 0);
  EXPECT_TRUE(exists);
  EXPECT_EQ(ReadBytes(dir.Path("a")), "keep");
  EXPECT_EQ(f.CreateNew(dir.Path("b"), &exists), 0);
  EXPECT_FALSE(exists);
}

TEST(BinaryFileTest, OnlyRegularFilesOpen) {
  TempDir dir;
  testing::TestPlatform os;
  ASSERT_EQ(::mkfifo(dir.Path("12.msg").c_str(), 0666), 0);
  fs::create_directories(dir.Path("sub"));
  BinaryFile f(os);
  // A FIFO without a writer would block a plain open for ever.
  EXPECT_EQ(f.Open(dir.Path("12.msg"), FileAccess::kRead), io::kAccessDenied);
  EXPECT_EQ(f.Open(dir.Path("12.msg"), FileAccess::kReadWrite), io::kAccessDenied);
  EXPECT_EQ(f.Open(dir.Path("sub"), FileAccess::kRead), io::kAccessDenied);
  EXPECT_FALSE(f.IsOpen());
}

TEST(BinaryFileTest, FirstByteLockExcludesASecondOpen) {
  TempDir dir;
  testing::TestPlatform os;
  WriteBytes(dir.Path("base.sqd"), "xxxx");
  BinaryFile a(os), b(os);
  ASSERT_EQ(a.Open(dir.Path("base.sqd"), FileAccess::kReadWrite), 0);
  ASSERT_EQ(a.LockFirstByte(0), 0);
  ASSERT_EQ(b.Open(dir.Path("base.sqd"), FileAccess::kReadWrite), 0);
  EXPECT_EQ(b.LockFirstByte(100), io::kAccessDenied);
  a.Close();
  EXPECT_EQ(b.LockFirstByte(100), 0);
}

// Another program's lock (its own open file description) is waited for through the
// platform's clock: the full timeout is slept away, none of it for real.
TEST(BinaryFileTest, LockWaitsOutItsTimeoutThenGivesUp) {
  TempDir dir;
  const std::string path = dir.Path("base.sqd");
  WriteBytes(path, "xxxx");
  int holder = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(holder, 0);
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  ASSERT_EQ(::fcntl(holder, F_OFD_SETLK, &lock), 0);

  testing::TestPlatform os;
  BinaryFile f(os);
  ASSERT_EQ(f.Open(path, FileAccess::kReadWrite), 0);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(f.LockFirstByte(10000), io::kAccessDenied);
  EXPECT_GE(os.SleptMs(), 10000);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));

  ::close(holder);
  const std::int64_t slept = os.SleptMs();
  EXPECT_EQ(f.LockFirstByte(10000), io::kOk);
  EXPECT_EQ(os.SleptMs(), slept);  // had at the first try
}

TEST(ErrnoTest, Mapping) {
  EXPECT_EQ(IoResultFromErrno(ENOENT), 2);
  EXPECT_EQ(IoResultFromErrno(EMFILE), 4);
  EXPECT_EQ(IoResultFromErrno(EACCES), 5);
  EXPECT_EQ(IoResultFromErrno(EROFS), 5);
  EXPECT_EQ(IoResultFromErrno(EBADF), 6);
  EXPECT_EQ(IoResultFromErrno(ENOMEM), 8);
}

TEST(ClockTest, SteppingClockMovesOn) {
  testing::TestPlatform os;
  os.SetClock({2002, 1, 5, 6, 23, 59, 59, 99});
  DateTimeRec a = os.Now();
  DateTimeRec b = os.Now();
  EXPECT_EQ(a.Hundredths, 99);
  EXPECT_EQ(b.Hour, 0);
  EXPECT_EQ(b.Minute, 0);
  EXPECT_EQ(b.Hundredths, 0);
}

// A file that may not be read is refused for reading only: a log or a flag behind it can
// still be written.
TEST(FaultPlatformTest, UnreadableFileIsDeniedForReadingOnly) {
  TempDir dir;
  const std::string path = dir.Path("t.txt");
  WriteBytes(path, "x\r\n");
  PosixPlatform posix;
  testing::FaultPlatform fault(posix);
  fault.MakeUnreadable(path);
  testing::TestPlatform os(fault);
  TextFile text(os, path);
  EXPECT_EQ(text.Reset(), io::kAccessDenied);
  ASSERT_EQ(text.Append(), io::kOk);
  EXPECT_EQ(text.WriteLn("y"), io::kOk);
  EXPECT_EQ(text.Close(), io::kOk);
  EXPECT_EQ(ReadBytes(path), "x\r\ny\r\n");
  BinaryFile bin(os);
  EXPECT_EQ(bin.Open(path, FileAccess::kRead), io::kAccessDenied);
  EXPECT_EQ(bin.Open(path, FileAccess::kReadWrite), io::kAccessDenied);
  EXPECT_EQ(bin.Open(path, FileAccess::kWrite), io::kOk);
}

// The second write finds the disk full after storing half its bytes; the next one goes
// through again.
TEST(FaultPlatformTest, FullDiskCutsTheChosenWrite) {
  TempDir dir;
  PosixPlatform posix;
  testing::FaultPlatform fault(posix);
  testing::TestPlatform os(fault);
  BinaryFile f(os);
  ASSERT_EQ(f.Create(dir.Path("base.sqd")), io::kOk);
  fault.FailAt(2, testing::Fault{testing::fault_op::kWrite, ENOSPC, false, true});
  std::size_t done = 0;
  EXPECT_EQ(f.Write("abcd", 4, &done), io::kOk);
  EXPECT_EQ(done, 4u);
  EXPECT_EQ(f.Write("efgh", 4, &done), io::kDiskWriteError);
  EXPECT_EQ(f.LastErrno(), ENOSPC);
  EXPECT_EQ(done, 2u);
  EXPECT_TRUE(fault.Fired());
  EXPECT_EQ(f.Write("ij", 2, &done), io::kOk);
  EXPECT_EQ(f.Close(), io::kOk);
  EXPECT_EQ(ReadBytes(dir.Path("base.sqd")), "abcdefij");
}

// Text files and the directory search work the same over the in-memory files, relative
// names and the case fallback included.
TEST(MemPlatformTest, TextFileAndSearchRunInMemory) {
  MemPlatform mem;
  testing::TestPlatform os(mem);
  mem.PutFile("/mem/Echo/1.msg", "ab");
  mem.PutFile("/mem/Echo/20.MSG", "");
  mem.PutFile("/mem/Echo/lastread", "");

  TextFile out(os, "echo\\Notes.txt");
  ASSERT_EQ(out.Rewrite(), io::kOk);
  EXPECT_EQ(out.WriteLn("one"), io::kOk);
  EXPECT_EQ(out.WriteLn("two"), io::kOk);
  ASSERT_EQ(out.Close(), io::kOk);
  std::string bytes;
  ASSERT_TRUE(mem.GetFile("/mem/Echo/Notes.txt", &bytes));
  EXPECT_EQ(bytes, "one\r\ntwo\r\n");
  EXPECT_EQ(ReadAllLines(os, "/mem/ECHO/notes.TXT"), (std::vector<std::string>{"one", "two"}));

  DirSearch search(os);
  std::map<std::string, std::int64_t> found;
  for (bool ok = search.FindFirst("ECHO\\*.msg", 0x21); ok; ok = search.FindNext()) {
    found[search.Found().name] = search.Found().size;
  }
  EXPECT_EQ(found, (std::map<std::string, std::int64_t>{{"1.msg", 2}, {"20.MSG", 0}}));
  EXPECT_EQ(search.LastError(), io::kNoMoreFiles);
  EXPECT_TRUE(ReadBytes("/mem/Echo/1.msg").empty());  // nothing reached the disk
}

}  // namespace
}  // namespace tovik

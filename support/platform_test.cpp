#include "support/platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "support/test_util.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

std::vector<std::string> ReadAllLines(const std::string& path) {
  TextFile f(path);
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
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\nc", {"ab", "c"}},                      // inner CR dropped, last line without end
      {"one\ntwo\x1Athree\n", {"one", "two"}},       // 0x1A ends the file
      {"\x1A", {}},
      {"", {}},
      {"x\n\n", {"x", ""}},
      {std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
      {std::string(300, 'x') + "\nnext\n", {std::string(255, 'x'), "next"}},
      {std::string(300, 'x') + "\r\nnext", {std::string(255, 'x'), "next"}},
      {std::string(300, 'y') + "\rnext", {std::string(255, 'y'), "next"}},
      {std::string(254, 'z') + "\r\nq", {std::string(254, 'z'), "q"}},
      {std::string(255, 'z') + "\nq", {std::string(255, 'z'), "q"}},
  };
  for (const auto& c : cases) {
    WriteBytes(dir.Path("t.txt"), c.bytes);
    EXPECT_EQ(ReadAllLines(dir.Path("t.txt")), c.lines) << c.bytes.substr(0, 20);
  }
}

// NextLine hands out views where it can; it must read exactly the lines ReadLn reads, also
// where lines cross the read buffer's edges.
TEST(TextFileTest, NextLineReadsWhatReadLnReads) {
  TempDir dir;
  std::string mixed;
  for (int i = 0; mixed.size() < 300 * 1024; ++i) {
    mixed += std::string(static_cast<std::size_t>(i * 37 % 300), static_cast<char>('a' + i % 26));
    mixed += i % 5 == 0 ? "\r\n" : i % 7 == 0 ? "\r" : i % 11 == 0 ? "\rx\r\n" : "\n";
  }
  for (const std::string& bytes :
       {mixed, std::string("a\r\nb\n\nc"), std::string("one\ntwo\x1Athree\n"),
        std::string(254, 'z') + "\r\nq", std::string(253, 'z') + "\r\nq",
        std::string(255, 'z') + "\r\nq", std::string(100 * 1024, 'q')}) {
    WriteBytes(dir.Path("t.txt"), bytes);
    TextFile f(dir.Path("t.txt"));
    ASSERT_EQ(f.Reset(), 0);
    std::vector<std::string> lines;
    std::string_view view;
    while (f.NextLine(view)) lines.emplace_back(view);
    EXPECT_EQ(lines, ReadAllLines(dir.Path("t.txt"))) << bytes.substr(0, 20);
  }
}

TEST(TextFileTest, HugeLineWithoutEndReadsInBoundedPieces) {
  TempDir dir;
  WriteBytes(dir.Path("big"), std::string(100 * 1024, 'q'));
  EXPECT_EQ(ReadAllLines(dir.Path("big")), std::vector<std::string>{std::string(255, 'q')});
}

TEST(TextFileTest, WritesCrLfAndAppends) {
  TempDir dir;
  TextFile f(dir.Path("out.txt"));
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
  TextFile missing(dir.Path("none.txt"));
  EXPECT_EQ(missing.Reset(), io::kFileNotFound);
  EXPECT_EQ(missing.Append(), io::kFileNotFound);
  TextFile no_dir(dir.Path("nodir/none.txt"));
  EXPECT_EQ(no_dir.Reset(), io::kPathNotFound);
  EXPECT_EQ(no_dir.Rewrite(), io::kPathNotFound);
  TextFile closed(dir.Path("x"));
  std::string line;
  EXPECT_EQ(closed.ReadLn(line), io::kNotOpenForInput);
  EXPECT_EQ(closed.WriteLn("x"), io::kNotOpenForOutput);
  TextFile unbound;
  EXPECT_EQ(unbound.Reset(), io::kNotAssigned);
}

TEST(TextFileTest, EmptyNameWritesToConsole) {
  std::string out;
  {
    ConsoleCapture capture(&out);
    TextFile f("");
    ASSERT_EQ(f.Append(), 0);
    f.WriteLn("hello");
    f.Close();
  }
  EXPECT_EQ(out, "hello\r\n");
}

// Writing to a reader that has gone away fails; it does not end the program.
TEST(TextFileTest, ClosedReaderGivesAnErrorNotASignal) {
  TempDir dir;
  const std::string fifo = dir.Path("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  TextFile f(fifo);
  ASSERT_EQ(f.Rewrite(), 0);
  ::close(reader);
  EXPECT_EQ(f.WriteLn("nobody reads this"), 0);  // still buffered
  EXPECT_NE(f.Close(), 0);

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  std::fflush(stdout);
  int saved = ::dup(1);
  ::dup2(fds[1], 1);
  ConsoleWriteLine("lost");
  ::dup2(saved, 1);
  ::close(saved);
  ::close(fds[1]);
}

TEST(PathTest, CaseFallbackFindsExistingNames) {
  TempDir dir;
  fs::create_directories(dir.Path("Echo/Area"));
  WriteBytes(dir.Path("Echo/Area/12.MSG"), "x");
  EXPECT_EQ(OsPath(dir.Path("ECHO\\area\\12.msg")), dir.Path("Echo/Area/12.MSG"));
  // A new file keeps its own name, in the directory the disk has.
  EXPECT_EQ(OsPath(dir.Path("echo/AREA/13.msg")), dir.Path("Echo/Area/13.msg"));
  EXPECT_EQ(OsPath(dir.Path("none/x.msg")), dir.Path("none/x.msg"));
  EXPECT_TRUE(PathExists(dir.Path("echo/area/12.msg")));
  EXPECT_TRUE(IsDirectory(dir.Path("ECHO")));
}

TEST(PathTest, ExpandPathFoldsDots) {
  EXPECT_EQ(ExpandPath("/a/b/../c/./d"), "/a/c/d");
  EXPECT_EQ(ExpandPath("\\x\\y\\"), "/x/y/");
  EXPECT_EQ(ExpandPath("/.."), "/");
}

TEST(DirSearchTest, WildcardsMaskAndAttributes) {
  TempDir dir;
  WriteBytes(dir.Path("2.msg"), "ab");
  WriteBytes(dir.Path("10.MSG"), "abc");
  WriteBytes(dir.Path("lastread"), "");
  fs::create_directories(dir.Path("sub.msg"));
  DirSearch search;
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

TEST(DirSearchTest, WildcardTable) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.msg", "12.MSG", true},  {"*.msg", "12.msgx", false}, {"?.msg", "1.msg", true},
      {"?.msg", "12.msg", false}, {"*", "anything", true},     {"*.*", "noext", true},
      {"a*b*c", "aXbYc", true},   {"a*b*c", "aXbY", false},    {"EVERYDAY.FLG", "everyday.flg", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
  }
}

TEST(DirSearchTest, PackedTime) {
  EXPECT_EQ(PackDosTime(1999, 12, 31, 23, 59, 59), 0x279FBF7Du);
  // Years outside the seven year bits stay at the ends of the range.
  EXPECT_EQ(PackDosTime(1975, 6, 1, 0, 0, 0) >> 16, (6u << 5) | 1u);
  EXPECT_EQ(PackDosTime(2150, 6, 1, 0, 0, 0) >> 16, (127u << 9) | (6u << 5) | 1u);
}

TEST(BinaryFileTest, CreateNewRefusesExistingFile) {
  TempDir dir;
  WriteBytes(dir.Path("a"), "keep");
  BinaryFile f;
  bool exists = false;
  EXPECT_NE(f.CreateNew(dir.Path("a"), &exists), 0);
  EXPECT_TRUE(exists);
  EXPECT_EQ(ReadBytes(dir.Path("a")), "keep");
  EXPECT_EQ(f.CreateNew(dir.Path("b"), &exists), 0);
  EXPECT_FALSE(exists);
}

TEST(BinaryFileTest, OnlyRegularFilesOpen) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.Path("12.msg").c_str(), 0666), 0);
  fs::create_directories(dir.Path("sub"));
  BinaryFile f;
  // A FIFO without a writer would block a plain open for ever.
  EXPECT_EQ(f.Open(dir.Path("12.msg"), FileAccess::kRead), io::kAccessDenied);
  EXPECT_EQ(f.Open(dir.Path("12.msg"), FileAccess::kReadWrite), io::kAccessDenied);
  EXPECT_EQ(f.Open(dir.Path("sub"), FileAccess::kRead), io::kAccessDenied);
  EXPECT_FALSE(f.IsOpen());
}

TEST(BinaryFileTest, FirstByteLockExcludesASecondOpen) {
  TempDir dir;
  WriteBytes(dir.Path("base.sqd"), "xxxx");
  BinaryFile a, b;
  ASSERT_EQ(a.Open(dir.Path("base.sqd"), FileAccess::kReadWrite), 0);
  ASSERT_EQ(a.LockFirstByte(0), 0);
  ASSERT_EQ(b.Open(dir.Path("base.sqd"), FileAccess::kReadWrite), 0);
  EXPECT_EQ(b.LockFirstByte(100), io::kAccessDenied);
  a.Close();
  EXPECT_EQ(b.LockFirstByte(100), 0);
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
  SteppingClock clock({2002, 1, 5, 6, 23, 59, 59, 99});
  ClockTime a = clock.Now();
  ClockTime b = clock.Now();
  EXPECT_EQ(a.hundredths, 99);
  EXPECT_EQ(b.hour, 0);
  EXPECT_EQ(b.minute, 0);
  EXPECT_EQ(b.hundredths, 0);
}

}  // namespace
}  // namespace tovik

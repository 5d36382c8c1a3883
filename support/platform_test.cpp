#include "support/platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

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
  TextFile f(os);
  EXPECT_TRUE(f.OpenToRead(path));
  std::vector<std::string> lines;
  while (!f.Eof()) {
    std::string line;
    EXPECT_TRUE(f.ReadLine(line));
    lines.push_back(line);
  }
  return lines;
}

// The I/O result code of a file's last failure, as the texts keyed by those codes get it.
template <typename AnyFile>
int CodeOf(const AnyFile& file, Platform& os) {
  return IoResultOf(os, file.LastFailure());
}

// A line keeps at most 255 characters, and dropped bytes do not count towards them: 254 z, two
// 0x1A and two more z give 255 z. A CR among the kept characters is dropped, but in the skipped
// rest of an overlong line it ends the line, so 300 y, CR and "next" make two lines where "a", CR,
// "b" make one.
TEST(TextFileTest, LineRules) {
  TempDir dir;
  testing::TestPlatform os;
  // The bytes with a NUL inside need an explicit length, because a string built from a bare
  // literal would stop at the NUL.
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

// NextLine hands out views where it can; it must read exactly the lines ReadLine reads, also
// where lines cross the read buffer's edges.
class TextFileMarkingTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { UsePlainLineMarkingForTesting(GetParam()); }
  // The setting belongs to no TextFile, so it would outlast the test and decide how later tests
  // read if it were not put back.
  void TearDown() override { UsePlainLineMarkingForTesting(false); }
};

// Bool() yields false and true, so the test below runs once with each way of marking lines.
INSTANTIATE_TEST_SUITE_P(VectorAndPlain, TextFileMarkingTest, ::testing::Bool());

TEST_P(TextFileMarkingTest, NextLineReadsWhatReadLineReads) {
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
        // Long lines whose rest, passed over, begins with what is looked for.
        std::string(255, 'x') + "a2\n" + std::string(510, 'y') + "zz" + std::string(99, 'y') +
            "\nq\n",
        std::string(" \t a1\n\x1A"
                    "a2\n \ra3\nxa\n\ta4\r\n") +
            std::string(300, ' ') + "a\rq\nq"}) {
    WriteBytes(dir.Path("t.txt"), bytes);
    TextFile f(os);
    ASSERT_TRUE(f.OpenToRead(dir.Path("t.txt")));
    std::vector<std::string> lines;
    std::string_view view;
    while (f.NextLine(view)) lines.emplace_back(view);
    EXPECT_EQ(lines, ReadAllLines(os, dir.Path("t.txt"))) << bytes.substr(0, 20);
    EXPECT_EQ(lines, ModelLines(bytes)) << bytes.substr(0, 20);

    // Each line read while keeping the one before: the kept line still reads as it was, where
    // the next one comes from a new read or by the full rules.
    ASSERT_TRUE(f.OpenToRead(dir.Path("t.txt")));
    std::vector<std::string> kept_lines;
    std::string_view kept;
    if (f.NextLine(kept)) {
      kept_lines.emplace_back(kept);
      std::string was(kept);
      while (f.NextLineKeeping(view, kept)) {
        EXPECT_EQ(kept, was) << kept_lines.size();
        kept_lines.emplace_back(view);
        was = view;
        kept = view;
      }
    }
    EXPECT_EQ(kept_lines, lines) << bytes.substr(0, 20);

    // NextLineWhere hands every line it passes over to its test, and stops where it says.
    ASSERT_TRUE(f.OpenToRead(dir.Path("t.txt")));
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

    // Searching for the lines that begin with a letter or two, blanks aside or not, finds all
    // of them (a CR or 0x1A dropped before or between the letters included), and passes over
    // only other lines.
    for (const bool after_blanks : {true, false}) {
      for (std::string_view letter : {"a", "q", "z", "a2", "zz"}) {
        auto begins = [letter, after_blanks](std::string_view l) {
          std::size_t at = after_blanks ? l.find_first_not_of(" \t") : 0;
          return at != std::string_view::npos && l.substr(at).starts_with(letter);
        };
        std::vector<std::string> wanted, found;
        for (const std::string& l : lines) {
          if (begins(l)) wanted.push_back(l);
        }
        LineStarts starts;
        starts.AddBeginning(letter.size(), [letter](std::size_t j) { return letter.substr(j, 1); });
        starts.after_blanks = after_blanks;
        ASSERT_TRUE(f.OpenToRead(dir.Path("t.txt")));
        while (f.NextLineWhere(view, starts, begins)) found.emplace_back(view);
        EXPECT_EQ(found, wanted) << bytes.substr(0, 20) << " " << letter << after_blanks;
      }
    }
  }
}

// The search for beginnings at lines' starts stops at the first beginning right after an LF
// (or at the place it starts from) or odd byte, from every place, on bytes that hold many of
// both and the beginnings' bytes inside lines.
TEST_P(TextFileMarkingTest, LineStartSearchStopsAtTheFirstLineStartOrOddByte) {
  std::string bytes;
  std::uint32_t seed = 7;
  const std::string_view alphabet = "ab-- -x\n\n\r\t";
  for (int i = 0; i < 700; ++i) {
    seed = seed * 1103515245 + 12345;
    bytes += i == 500 ? kTextEndOfFile : alphabet[(seed >> 16) % alphabet.size()];
  }
  bytes += std::string(80, 'x') + "\r" + std::string(20, 'x');  // a CR alone near the end
  bytes += '\0';  // the spare byte the search may read
  const std::size_t size = bytes.size() - 1;
  for (std::string_view beginning : {"a", "-", "--", "-a", "ab-"}) {
    LineStarts starts;
    starts.AddBeginning(beginning.size(),
                        [beginning](std::size_t j) { return beginning.substr(j, 1); });
    starts.after_blanks = false;
    for (std::size_t from = 0; from <= size; ++from) {
      std::size_t want = from;
      for (; want < size; ++want) {
        if (IsOddByte(bytes.data(), size, want)) break;
        if ((want == from || bytes[want - 1] == '\n') &&
            std::string_view(bytes).substr(want, std::min(beginning.size(), size - want)) ==
                beginning.substr(0, std::min(beginning.size(), size - want))) {
          break;
        }
      }
      ASSERT_EQ(FindLineStartOrOdd(bytes.data(), size, from, starts), want)
          << beginning << " from " << from;
    }
  }
}

// Where a CR alone ends a line, a line found after one is not passed over with the line before
// it, also when that line holds what the search looks for.
TEST_P(TextFileMarkingTest, SearchStopsAtALineThatACrAloneBegins) {
  TempDir dir;
  testing::TestPlatform os;
  const std::string filler(100, 'f');
  for (const bool after_blanks : {true, false}) {
    WriteBytes(dir.Path("t.txt"), filler + "\nx --- y\r--- z\n" + filler + "\n--- w\r\n" + filler);
    TextFile f(os);
    f.SetCrEndsLine(true);
    ASSERT_TRUE(f.OpenToRead(dir.Path("t.txt")));
    LineStarts starts;
    starts.AddBeginning(3, [](std::size_t) { return std::string_view("-"); });
    starts.after_blanks = after_blanks;
    std::vector<std::string> found;
    std::string_view view;
    while (f.NextLineWhere(view, starts, [](std::string_view l) { return l.starts_with("---"); })) {
      found.emplace_back(view);
    }
    EXPECT_EQ(found, (std::vector<std::string>{"--- z", "--- w"})) << after_blanks;
  }
}

// The first ReadLn keeps 255 characters and skips the other 102145, so the end is reached at once
// and no second line appears.
TEST(TextFileTest, HugeLineWithoutEndReadsInBoundedPieces) {
  TempDir dir;
  testing::TestPlatform os;
  WriteBytes(dir.Path("big"), std::string(100 * 1024, 'q'));
  EXPECT_EQ(ReadAllLines(os, dir.Path("big")), std::vector<std::string>{std::string(255, 'q')});
}

// A seek after the end was reached reads the same lines again: a file that one read held
// from the bytes kept (no read more), a longer one from the file.
TEST(TextFileTest, SeekAfterTheEndReadsTheLinesAgain) {
  TempDir dir;
  testing::TestPlatform real;
  testing::FaultPlatform os(real);
  std::string big;
  while (big.size() < 150 * 1024) big += "line " + std::to_string(big.size()) + "\r\n";
  for (const std::string& bytes : {std::string("a\r\nb\r\nc"), big}) {
    WriteBytes(dir.Path("t.txt"), bytes);
    const std::vector<std::string> all = ReadAllLines(os, dir.Path("t.txt"));
    TextFile f(os);
    ASSERT_TRUE(f.OpenToRead(dir.Path("t.txt")));
    std::string line;
    while (!f.Eof()) ASSERT_TRUE(f.ReadLine(line));
    // From the start, and from the second line.
    const std::int64_t second = static_cast<std::int64_t>(all[0].size()) + 2;
    for (const std::int64_t at : {std::int64_t{0}, second}) {
      os.FailAt(1000, testing::Fault{.ops = testing::fault_op::kRead});
      ASSERT_TRUE(f.SeekTo(at));
      std::vector<std::string> again;
      while (!f.Eof() && f.ReadLine(line)) again.push_back(line);
      EXPECT_EQ(again, std::vector<std::string>(all.begin() + (at == 0 ? 0 : 1), all.end()))
          << bytes.size();
      if (bytes.size() < 100) {
        EXPECT_EQ(os.Calls(), 0);
      }
    }
  }
}

TEST(TextFileTest, WritesCrLfAndAppends) {
  TempDir dir;
  testing::TestPlatform os;
  TextFile f(os);
  ASSERT_TRUE(f.Create(dir.Path("out.txt")));
  EXPECT_TRUE(f.WriteLine("one"));
  EXPECT_TRUE(f.Write("tw"));
  EXPECT_TRUE(f.WriteLine("o"));
  EXPECT_TRUE(f.Close());
  ASSERT_TRUE(f.OpenToAppend(dir.Path("out.txt")));
  EXPECT_TRUE(f.WriteLine("three"));
  f.Close();
  EXPECT_EQ(ReadBytes(dir.Path("out.txt")), "one\r\ntwo\r\nthree\r\n");
}

// A failure names its step, the file and the errno; the result code tells a missing
// directory from a missing file.
TEST(TextFileTest, FailuresSayWhatWhereAndWhy) {
  TempDir dir;
  testing::TestPlatform os;
  TextFile f(os);
  struct Case {
    const char* name;
    bool (TextFile::*open)(std::string_view);
    Failed what;
    int code;
  } cases[] = {
      {"none.txt", &TextFile::OpenToRead, Failed::kOpen, io::kFileNotFound},
      {"none.txt", &TextFile::OpenToAppend, Failed::kOpen, io::kFileNotFound},
      {"nodir/none.txt", &TextFile::OpenToRead, Failed::kOpen, io::kPathNotFound},
      {"nodir/none.txt", &TextFile::Create, Failed::kCreate, io::kPathNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE((f.*c.open)(dir.Path(c.name)));
    EXPECT_EQ(f.LastFailure().What, c.what);
    EXPECT_EQ(f.LastFailure().Path, dir.Path(c.name));
    EXPECT_EQ(f.LastFailure().Errno, ENOENT);
    EXPECT_EQ(CodeOf(f, os), c.code);
  }
  // A file that is not open is no system's error.
  std::string line;
  EXPECT_FALSE(f.ReadLine(line));
  EXPECT_EQ(f.LastFailure().What, Failed::kClosed);
  EXPECT_FALSE(f.WriteLine("x"));
  EXPECT_EQ(f.LastFailure().What, Failed::kClosed);
  EXPECT_EQ(CodeOf(f, os), io::kOther);
  // An open that succeeds forgets the failures before it.
  ASSERT_TRUE(f.Create(dir.Path("x")));
  EXPECT_TRUE(f.LastFailure().Ok());
}

TEST(TextFileTest, EmptyNameWritesToConsole) {
  testing::TestPlatform os;
  {
    TextFile f(os);
    ASSERT_TRUE(f.OpenToAppend(""));
    f.WriteLine("hello");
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
    TextFile f(os);
    for (auto open : {&TextFile::OpenToRead, &TextFile::OpenToAppend, &TextFile::Create}) {
      EXPECT_FALSE((f.*open)(name)) << name;
      EXPECT_EQ(CodeOf(f, os), io::kAccessDenied) << name;
    }
    EXPECT_FALSE(f.IsOpen());
  }
  // With a reader waiting, the FIFO is still no text file.
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  TextFile f(os);
  EXPECT_FALSE(f.Create(fifo));
  EXPECT_EQ(CodeOf(f, os), io::kAccessDenied);
  ::close(reader);
  // A regular file opened the same way reads and writes as ever (blocking again).
  ASSERT_TRUE(TextFile(os).Create(dir.Path("t.txt")));
  TextFile t(os);
  ASSERT_TRUE(t.OpenToAppend(dir.Path("t.txt")));
  EXPECT_TRUE(t.WriteLine("x"));
  EXPECT_TRUE(t.Close());
  EXPECT_EQ(ReadAllLines(os, dir.Path("t.txt")), std::vector<std::string>{"x"});
}

// AddLineLengths cuts where a count of NextLine's lines by the same rule cuts: files of over
// one read, whose lines take every place against the counting's 64-byte runs, some with the
// bytes that need the full line rules here and there.
TEST(TextFileTest, AddLineLengthsStopsWhereNextLineCountingStops) {
  auto lines = [](int count, std::size_t width) {
    std::string text;
    for (int i = 0; i < count; ++i) text += std::string(width, 'a' + i % 26) + "\r\n";
    return text;
  };
  std::uint32_t seed = 12345;
  auto next = [&seed](std::uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % below;
  };
  struct Shape {
    const char* what;
    std::uint32_t odd_per_mille;  // lines with a lone CR, a 0x1A, an LF end or a long run
  };
  const Shape shapes[] = {{"CR LF only", 0}, {"a few odd lines", 5}, {"many odd lines", 200}};
  std::vector<std::pair<std::string, std::string>> files;
  for (const Shape& shape : shapes) {
    std::string text;
    while (text.size() < 200 * 1024) {
      std::string line(next(90), 'a' + static_cast<char>(next(26)));
      std::string end = "\r\n";
      if (next(1000) < shape.odd_per_mille) {
        switch (next(5)) {
          case 0:
            line.insert(next(static_cast<std::uint32_t>(line.size()) + 1), "\r");
            break;
          case 1:
            line.insert(next(static_cast<std::uint32_t>(line.size()) + 1), "\x1A");
            break;
          case 2:
            end = "\n";
            break;
          case 3:
            line.assign(250 + next(10), 'l');
            break;
          default:
            line.assign(300 + next(900), 'm');
            break;
        }
      }
      text += line + end;
    }
    if (shape.odd_per_mille == 0) text += "no end";
    files.emplace_back(shape.what, text);
  }
  // Every CR the last byte of one 64-byte run and its LF the first of the next.
  files.emplace_back("CR LF across runs", lines(4000, 63));
  std::string around;
  for (int width = 180; width < 1100; ++width) around += lines(3, static_cast<std::size_t>(width));
  files.emplace_back("lines about the line limits", around);
  // Lines that AppendPlainLines leaves to NextLine, and bytes it must say it has copied.
  std::string marked;
  for (int i = 0; marked.size() < 100 * 1024; ++i) {
    marked += i % 7 == 0 ? "\x01KLUDGE " : "";
    marked += std::string(static_cast<std::size_t>(i * 13 % 120), 'k');
    marked += i % 53 == 0 ? "\x80\xE0" : i % 61 == 0 ? std::string(1, '\0') : "";
    marked += i % 3 == 0 ? "\n" : "\r\n";
  }
  files.emplace_back("control lines, NULs and bytes above 127", marked);
  struct Cut {
    std::size_t lines;
    std::int64_t bytes;
    std::int64_t offset;
  };
  // A line as a message keeps it, where one that begins with 0x01 is changed (the copy must
  // leave those to the caller).
  auto Marked = [](std::string_view line) {
    std::string kept(line);
    if (!kept.empty() && kept[0] == '\x01') kept[0] = '@';
    return kept + '\r';
  };
  TempDir dir;
  testing::TestPlatform os;
  for (const auto& [what, text] : files) {
    WriteBytes(dir.Path("t.txt"), text);
    for (std::size_t line_limit : {std::size_t{255}, std::size_t{1020}}) {
      for (std::int64_t limit : {100, 3120, 16384, 70000}) {
        SCOPED_TRACE(what + ", limit " + std::to_string(limit) + ", line limit " +
                     std::to_string(line_limit));
        TextFile f(os);
        ASSERT_TRUE(f.OpenToRead(dir.Path("t.txt")));
        f.SetLineLimit(line_limit);
        std::vector<Cut> wanted;
        std::vector<std::string> wanted_texts;
        for (;;) {
          Cut cut{0, 0, 0};
          std::string text;
          std::string_view line;
          while (cut.bytes <= limit && f.NextLine(line)) {
            cut.bytes += static_cast<std::int64_t>(line.size()) + 2;
            ++cut.lines;
            text += Marked(line);
          }
          if (cut.lines == 0) break;
          cut.offset = f.Tell();
          wanted.push_back(cut);
          wanted_texts.push_back(text);
        }
        ASSERT_TRUE(f.OpenToRead(dir.Path("t.txt")));
        f.SetLineLimit(line_limit);
        std::vector<Cut> got;
        for (;;) {
          Cut cut{0, 0, 0};
          cut.lines = f.AddLineLengths(limit, &cut.bytes);
          if (cut.lines == 0) break;
          cut.offset = f.Tell();
          got.push_back(cut);
        }
        ASSERT_EQ(got.size(), wanted.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
          SCOPED_TRACE("cut " + std::to_string(i));
          ASSERT_EQ(got[i].offset, wanted[i].offset);
          ASSERT_EQ(got[i].lines, wanted[i].lines);
          ASSERT_EQ(got[i].bytes, wanted[i].bytes);
        }

        // The lines AppendPlainLines copies, with NextLine for those it stops before: the same
        // cuts, and the lines as a message keeps them.
        ASSERT_TRUE(f.OpenToRead(dir.Path("t.txt")));
        f.SetLineLimit(line_limit);
        for (std::size_t i = 0;; ++i) {
          SCOPED_TRACE("copied cut " + std::to_string(i));
          Cut cut{0, 0, 0};
          std::string text;
          bool high = false;
          bool nul = false;
          std::string_view line;
          for (;;) {
            std::size_t last = 0;
            const std::size_t from = text.size();
            const std::size_t copied =
                f.AppendPlainLines(text, limit, &cut.bytes, '\x01', &high, &nul, &last);
            if (copied > 0) {
              // Where the last line copied begins: after the line end before it.
              const std::size_t before =
                  std::string_view(text).substr(0, text.size() - 1).rfind('\r');
              ASSERT_EQ(last, before == std::string::npos || before < from ? from : before + 1);
            }
            cut.lines += copied;
            if (cut.bytes > limit || !f.NextLine(line)) break;
            cut.bytes += static_cast<std::int64_t>(line.size()) + 2;
            ++cut.lines;
            text += Marked(line);
            // What the lines copied hold is the copy's to say; these the caller looks at.
            high = high || std::any_of(line.begin(), line.end(), [](char c) { return c & 0x80; });
            nul = nul || line.find('\0') != std::string_view::npos;
          }
          if (cut.lines == 0) {
            EXPECT_EQ(i, wanted.size());
            break;
          }
          ASSERT_LT(i, wanted.size());
          ASSERT_EQ(f.Tell(), wanted[i].offset);
          ASSERT_EQ(cut.lines, wanted[i].lines);
          ASSERT_EQ(cut.bytes, wanted[i].bytes);
          ASSERT_EQ(text, wanted_texts[i]);
          EXPECT_EQ(nul || text.find('\0') == std::string::npos, true);
          EXPECT_EQ(high || std::none_of(text.begin(), text.end(), [](char c) { return c & 0x80; }),
                    true);
        }
      }
    }
  }
}

// Writing to a reader that has gone away does not end the program.
TEST(TextFileTest, ClosedReaderGivesAnErrorNotASignal) {
  testing::TestPlatform os;
  // The line has to reach descriptor 1 itself, which is swapped for the broken pipe below, and not
  // just the recorded console text.
  os.pass_console = true;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  // Text still buffered in stdout would otherwise be flushed into the pipe and lost from the
  // test's own output.
  std::fflush(stdout);
  int saved = ::dup(1);
  ::dup2(fds[1], 1);
  // There is nothing to compare: getting past this call is the result, because SIGPIPE would by
  // default end the whole test program.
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
  // Backslashes count as separators, and each part of the path is matched against the disk without
  // regard to case.
  EXPECT_EQ(OsPath(os, dir.Path("ECHO\\area\\12.msg")), dir.Path("Echo/Area/12.MSG"));
  // A new file keeps its own name, in the directory the disk has.
  EXPECT_EQ(OsPath(os, dir.Path("echo/AREA/13.msg")), dir.Path("Echo/Area/13.msg"));
  // When the directory itself is not found, the path keeps the spelling it was given.
  EXPECT_EQ(OsPath(os, dir.Path("none/x.msg")), dir.Path("none/x.msg"));
  EXPECT_TRUE(PathExists(os, dir.Path("echo/area/12.msg")));
  EXPECT_TRUE(IsDirectory(os, dir.Path("ECHO")));
}

TEST(PathTest, ExpandPathFoldsDots) {
  testing::TestPlatform os;
  // The ".." takes "b" away with it and the "." just vanishes. A trailing separator is kept, and
  // ".." at the root stays at the root.
  EXPECT_EQ(ExpandPath(os, "/a/b/../c/./d"), "/a/c/d");
  EXPECT_EQ(ExpandPath(os, "\\x\\y\\"), "/x/y/");
  EXPECT_EQ(ExpandPath(os, "/.."), "/");
}

TEST(DirListingTest, WildcardsAndKinds) {
  TempDir dir;
  testing::TestPlatform os;
  WriteBytes(dir.Path("2.msg"), "ab");
  WriteBytes(dir.Path("10.MSG"), "abc");
  WriteBytes(dir.Path("lastread"), "");
  fs::create_directories(dir.Path("sub.msg"));
  ASSERT_EQ(::mkfifo(dir.Path("5.msg").c_str(), 0600), 0);
  fs::create_symlink(dir.Path("gone"), dir.Path("4.msg"));  // dangling: passed over
  std::map<std::string, FileType> found;
  EXPECT_TRUE(ForEachEntry(os, dir.Path("*.msg"), [&](const DirEntry& e) {
    found[e.name] = e.type;
    return true;
  }));
  EXPECT_EQ(found, (std::map<std::string, FileType>{{"10.MSG", FileType::kRegular},
                                                    {"2.msg", FileType::kRegular},
                                                    {"5.msg", FileType::kOther},
                                                    {"sub.msg", FileType::kDirectory}}));
  int taken = 0;
  ForEachEntry(os, dir.Path("*.msg"), [&](const DirEntry&) { return ++taken > 5; });
  EXPECT_EQ(taken, 1);  // stopped at the first entry

  DirEntry entry;
  ASSERT_TRUE(FirstEntry(os, dir.Path("SUB.*"), &entry));
  EXPECT_EQ(entry.name, "sub.msg");
  EXPECT_EQ(entry.type, FileType::kDirectory);
  EXPECT_FALSE(FirstEntry(os, dir.Path("none.*"), &entry));

  Status failure;
  EXPECT_FALSE(ForEachEntry(
      os, dir.Path("none/*.msg"), [](const DirEntry&) { return true; }, &failure));
  EXPECT_EQ(StatusText(failure), "cannot list " + dir.Path("none") + ": No such file or directory");
}

// The names-only listing finds exactly the regular files the full listing finds, whatever
// kind of entry stands under a matching name.
TEST(DirListingTest, RegularFileNamesAsTheListingFindsThem) {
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
  ForEachEntry(os, dir.Path("*.MSG"), [&](const DirEntry& e) {
    if (e.type == FileType::kRegular) searched.push_back(e.name);
    return true;
  });
  EXPECT_TRUE(ForEachRegularFile(os, dir.Path("*.MSG"),
                                 [&](std::string_view name) { listed.emplace_back(name); }));
  std::sort(searched.begin(), searched.end());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"10.MSG", "2.msg", "3.msg", "7.msg"}));
  EXPECT_EQ(listed, searched);

  Status failure;
  EXPECT_FALSE(ForEachRegularFile(
      os, dir.Path("none/*.msg"), [](std::string_view) {}, &failure));
  EXPECT_EQ(failure.What, Failed::kList);
  EXPECT_EQ(failure.Errno, ENOENT);
}

TEST(DirListingTest, WildcardTable) {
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
  EXPECT_FALSE(f.CreateNew(dir.Path("a"), &exists));
  EXPECT_TRUE(exists);
  EXPECT_EQ(f.LastFailure().What, Failed::kCreate);
  EXPECT_EQ(f.LastFailure().Errno, EEXIST);
  EXPECT_EQ(ReadBytes(dir.Path("a")), "keep");
  EXPECT_TRUE(f.CreateNew(dir.Path("b"), &exists));
  EXPECT_FALSE(exists);
}

TEST(BinaryFileTest, OnlyRegularFilesOpen) {
  TempDir dir;
  testing::TestPlatform os;
  ASSERT_EQ(::mkfifo(dir.Path("12.msg").c_str(), 0666), 0);
  fs::create_directories(dir.Path("sub"));
  BinaryFile f(os);
  // A FIFO without a writer would block a plain open for ever.
  EXPECT_FALSE(f.Open(dir.Path("12.msg"), FileAccess::kRead));
  EXPECT_EQ(CodeOf(f, os), io::kAccessDenied);
  EXPECT_FALSE(f.Open(dir.Path("12.msg"), FileAccess::kReadWrite));
  EXPECT_EQ(CodeOf(f, os), io::kAccessDenied);
  EXPECT_FALSE(f.Open(dir.Path("sub"), FileAccess::kRead));
  EXPECT_EQ(CodeOf(f, os), io::kAccessDenied);
  EXPECT_FALSE(f.IsOpen());
  // A call on the file that did not open is refused as on a closed one.
  std::int64_t size = 0;
  EXPECT_FALSE(f.Size(&size));
  EXPECT_EQ(f.LastFailure().What, Failed::kClosed);
  EXPECT_EQ(CodeOf(f, os), io::kInvalidHandle);
}

TEST(BinaryFileTest, FirstByteLockExcludesASecondOpen) {
  TempDir dir;
  testing::TestPlatform os;
  WriteBytes(dir.Path("base.sqd"), "xxxx");
  BinaryFile a(os), b(os);
  ASSERT_TRUE(a.Open(dir.Path("base.sqd"), FileAccess::kReadWrite));
  ASSERT_TRUE(a.LockFirstByte(0));
  ASSERT_TRUE(b.Open(dir.Path("base.sqd"), FileAccess::kReadWrite));
  EXPECT_FALSE(b.LockFirstByte(100));
  EXPECT_EQ(b.LastFailure().What, Failed::kLock);
  EXPECT_EQ(CodeOf(b, os), io::kAccessDenied);
  a.Close();
  EXPECT_TRUE(b.LockFirstByte(100));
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
  ASSERT_TRUE(f.Open(path, FileAccess::kReadWrite));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(f.LockFirstByte(10000));
  EXPECT_EQ(f.LastFailure().Errno, EACCES);
  EXPECT_GE(os.SleptMs(), 10000);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));

  ::close(holder);
  const std::int64_t slept = os.SleptMs();
  EXPECT_TRUE(f.LockFirstByte(10000));
  EXPECT_EQ(os.SleptMs(), slept);  // had at the first try
}

// Plain numbers pin the values themselves. A read-only file system is reported just like a denied
// access: EROFS and EACCES both give 5.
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
  TextFile text(os);
  EXPECT_FALSE(text.OpenToRead(path));
  EXPECT_EQ(text.LastFailure().Errno, EACCES);
  ASSERT_TRUE(text.OpenToAppend(path));
  EXPECT_TRUE(text.WriteLine("y"));
  EXPECT_TRUE(text.Close());
  EXPECT_EQ(ReadBytes(path), "x\r\ny\r\n");
  BinaryFile bin(os);
  EXPECT_FALSE(bin.Open(path, FileAccess::kRead));
  EXPECT_EQ(bin.LastFailure().Errno, EACCES);
  EXPECT_FALSE(bin.Open(path, FileAccess::kReadWrite));
  EXPECT_EQ(bin.LastFailure().Errno, EACCES);
  EXPECT_TRUE(bin.Open(path, FileAccess::kWrite));
}

// The second write finds the disk full after storing half its bytes; the next one goes
// through again.
TEST(FaultPlatformTest, FullDiskCutsTheChosenWrite) {
  TempDir dir;
  PosixPlatform posix;
  testing::FaultPlatform fault(posix);
  testing::TestPlatform os(fault);
  BinaryFile f(os);
  ASSERT_TRUE(f.Create(dir.Path("base.sqd")));
  fault.FailAt(2, testing::Fault{testing::fault_op::kWrite, ENOSPC, false, true});
  std::size_t done = 0;
  EXPECT_TRUE(f.Write("abcd", 4, &done));
  EXPECT_EQ(done, 4u);
  EXPECT_FALSE(f.Write("efgh", 4, &done));
  EXPECT_EQ(StatusText(f.LastFailure()),
            "cannot write " + dir.Path("base.sqd") + ": No space left on device");
  EXPECT_EQ(CodeOf(f, os), io::kDiskWriteError);
  EXPECT_EQ(done, 2u);
  EXPECT_TRUE(fault.Fired());
  EXPECT_TRUE(f.Write("ij", 2, &done));
  EXPECT_TRUE(f.Close());
  EXPECT_EQ(ReadBytes(dir.Path("base.sqd")), "abcdefij");
}

// Text files and the directory listing work the same over the in-memory files, relative
// names and the case fallback included.
TEST(MemPlatformTest, TextFileAndSearchRunInMemory) {
  MemPlatform mem;
  testing::TestPlatform os(mem);
  mem.PutFile("/mem/Echo/1.msg", "ab");
  mem.PutFile("/mem/Echo/20.MSG", "");
  mem.PutFile("/mem/Echo/lastread", "");

  TextFile out(os);
  ASSERT_TRUE(out.Create("echo\\Notes.txt"));
  EXPECT_TRUE(out.WriteLine("one"));
  EXPECT_TRUE(out.WriteLine("two"));
  ASSERT_TRUE(out.Close());
  std::string bytes;
  ASSERT_TRUE(mem.GetFile("/mem/Echo/Notes.txt", &bytes));
  EXPECT_EQ(bytes, "one\r\ntwo\r\n");
  EXPECT_EQ(ReadAllLines(os, "/mem/ECHO/notes.TXT"), (std::vector<std::string>{"one", "two"}));

  std::map<std::string, std::int64_t> found;
  EXPECT_TRUE(ForEachEntry(os, "ECHO\\*.msg", [&](const DirEntry& e) {
    if (e.type == FileType::kRegular) found[e.name] = e.size;
    return true;
  }));
  EXPECT_EQ(found, (std::map<std::string, std::int64_t>{{"1.msg", 2}, {"20.MSG", 0}}));
  EXPECT_TRUE(ReadBytes("/mem/Echo/1.msg").empty());  // nothing reached the disk
}

}  // namespace
}  // namespace tovik

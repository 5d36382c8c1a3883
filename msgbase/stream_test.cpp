#include "msgbase/stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "msgbase/message_base.h"
#include "support/io_result.h"
#include "support/paths.h"
#include "support/posix_platform.h"
#include "testing/fault_platform.h"
#include "testing/plain_text.h"
#include "testing/power_cut_platform.h"
#include "testing/test_platform.h"
#include "testing/test_util.h"

namespace tovik {
namespace {

using testing::FaultPlatform;
using testing::ReadBytes;
using testing::TempDir;
using testing::TestPlatform;
using testing::WriteBytes;

// Pattern(a) is a prefix of Pattern(b) for a < b, so expected text can be cut from a longer
// pattern. The i / 8192 term changes the letters from block to block: byte 0 is 'a' and byte 8192
// is 'p', which exposes a mixed-up block.
std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 8192) % 26);
  return s;
}

// Drops the result of Read, so callers judge by the bytes or by Status. A byte that Read left
// untouched shows up as 0x55.
std::string ReadAll(Stream& s, std::int32_t count) {
  std::string out(static_cast<std::size_t>(count), '\x55');
  s.Read(out.data(), count);
  return out;
}

// ---------------------------------------------------------------------------------------
// Memory streams

TEST(MemoryStreamTest, CapacityIsNextBlockMultipleAboveWhatIsNeeded) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> writes;  // sizes of the writes made one after another from 0
    std::int32_t truncate;             // then truncate here (-1: not)
    std::int32_t size;
    std::int32_t capacity;
  };
  // 8191 bytes fit one block, while 8192 already take two. In the last row a truncation to 0 keeps
  // one block, although a stream that was never filled has none.
  const Case cases[] = {
      {"nothing", {}, -1, 0, 0},
      {"empty write", {0}, -1, 0, 0},
      {"one byte", {1}, -1, 1, 8192},
      {"one block less a byte", {8191}, -1, 8191, 8192},
      {"a block at once", {8192}, -1, 8192, 16384},
      {"a block after one byte", {1, 8191}, -1, 8192, 16384},
      {"a block in pieces", {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 192}, -1, 8192, 16384},
      {"truncated to 100", {20000}, 100, 100, 8192},
      {"truncated to a block edge", {20000}, 16384, 16384, 24576},
      {"truncated to 0", {3000, 17000}, 0, 0, 8192},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryStream s;
    std::string written;
    for (std::int32_t n : c.writes) {
      // Continues the pattern where the last piece stopped: for the writes {1, 8191} the second
      // piece is Pattern(8192) without its first byte.
      const std::string piece =
          Pattern(written.size() + static_cast<std::size_t>(n)).substr(written.size());
      ASSERT_TRUE(s.WriteText(piece));
      written += piece;
    }
    if (c.truncate >= 0) {
      s.Seek(c.truncate);
      s.Truncate();
    }
    EXPECT_EQ(s.GetSize(), c.size);
    EXPECT_EQ(s.Capacity(), c.capacity);
    EXPECT_EQ(s.Contents(), written.substr(0, static_cast<std::size_t>(c.size)));
    EXPECT_EQ(s.Status, 0);
  }
}

TEST(MemoryStreamTest, ReadsAndOverwritesAcrossBlockEdges) {
  MemoryStream s;
  const std::string data = Pattern(50000);
  for (std::size_t pos = 0; pos < data.size(); pos += 777) {
    // The last write carries only 272 bytes, from 49728 on. Some writes straddle a block edge, the
    // first from 7770 to 8546.
    const auto n = static_cast<std::int32_t>(std::min<std::size_t>(777, data.size() - pos));
    ASSERT_TRUE(s.Write(data.data() + pos, n));
  }
  EXPECT_EQ(s.GetPos(), 50000);

  // Reads that start inside one block and end in another.
  for (std::int32_t start : {0, 8000, 8191, 8192, 16380, 49000}) {
    // Starts 0 and 8192 stay within one block; 8191 takes a single byte before the edge, and 16380
    // takes four.
    SCOPED_TRACE(start);
    s.Seek(start);
    const std::int32_t n = std::min(1000, 50000 - start);
    EXPECT_EQ(ReadAll(s, n), data.substr(static_cast<std::size_t>(start), n));
    EXPECT_EQ(s.GetPos(), start + n);
  }

  // Overwriting in the middle keeps the size and changes only those bytes.
  s.Seek(8190);
  ASSERT_TRUE(s.WriteText("XXXXX"));
  std::string expected = data;
  expected.replace(8190, 5, "XXXXX");
  EXPECT_EQ(s.GetSize(), 50000);
  EXPECT_EQ(s.Contents(), expected);
}

TEST(MemoryStreamTest, BytesPastTheSizeReadAsZeros) {
  MemoryStream s;
  ASSERT_TRUE(s.WriteText(Pattern(10000)));
  s.Seek(100);
  s.Truncate();

  // Reading past the end gives what is there, zeros for the rest, and says so.
  s.Seek(95);
  EXPECT_FALSE(s.Read(std::string(10, '\0').data(), 10));
  s.Seek(95);
  std::string tail = ReadAll(s, 10);
  EXPECT_EQ(tail, Pattern(100).substr(95) + std::string(5, '\0'));

  // Growing again after a truncation never brings the old text back.
  s.Seek(200);
  // The write starts 100 bytes past the end, where pattern text stood before the cut. Bytes 100 to
  // 199 must come back as zeros, and the size is 200 + 3.
  ASSERT_TRUE(s.WriteText("end"));
  EXPECT_EQ(s.GetSize(), 203);
  EXPECT_EQ(s.Contents(), Pattern(100) + std::string(100, '\0') + "end");

  // Nor does a truncation that moves the end out past text cut off before.
  s.Seek(150);
  s.Truncate();
  s.Seek(9000);
  s.Truncate();
  EXPECT_EQ(s.Contents(), Pattern(100) + std::string(8900, '\0'));

  s.Seek(-5);
  EXPECT_EQ(s.GetPos(), 0);
}

TEST(MemoryStreamTest, WriteBeyondThePositionRangeFails) {
  MemoryStream s;
  s.Seek(0x7FFFFFFF);
  // Two bytes from 0x7FFFFFFF would end past the largest 32-bit position. Neither the seek nor the
  // refused write changes the size.
  EXPECT_FALSE(s.WriteText("ab"));
  EXPECT_EQ(s.Status, stream_status::kShortWrite);
  EXPECT_EQ(s.GetSize(), 0);
}

TEST(StreamTest, CopyFromCopiesFromBothPositions) {
  const std::string data = Pattern(5000);
  MemoryStream src;
  src.WriteText(data);
  src.Seek(100);
  MemoryStream dst;
  dst.WriteText("head:");
  // The target stands at 5 after its first write, so the copy is appended. It runs in pieces of
  // 1024, 1024 and 952 bytes and leaves the source at 100 + 3000.
  EXPECT_TRUE(dst.CopyFrom(src, 3000));
  EXPECT_EQ(dst.Contents(), "head:" + data.substr(100, 3000));
  EXPECT_EQ(src.GetPos(), 3100);

  EXPECT_TRUE(dst.CopyFrom(src, 0));
  EXPECT_TRUE(dst.CopyFrom(src, -1));
  EXPECT_EQ(dst.GetSize(), 3005);
}

TEST(StreamTest, CopyFromStopsWhereTheSourceEnds) {
  TestPlatform os;
  TempDir dir;
  const std::string data = Pattern(2500);
  WriteBytes(dir.Path("short.bin"), data);
  FileStream src(os, dir.Path("short.bin"), stream_mode::kRead);
  MemoryStream dst;
  // Asking for more than the file holds stores the whole pieces that were read, no zeros.
  EXPECT_FALSE(dst.CopyFrom(src, 4000));
  // The third piece finds only 452 bytes left, so it is dropped whole and the target stays at 2 *
  // 1024.
  EXPECT_EQ(dst.Contents(), data.substr(0, 2048));
  EXPECT_EQ(src.Status, stream_status::kShortRead);
}

// ---------------------------------------------------------------------------------------
// File streams

TEST(FileStreamTest, CreateWriteSeekReadTruncate) {
  TestPlatform os;
  TempDir dir;
  const std::string name = dir.Path("area.sqd");
  {
    FileStream s(os, name, stream_mode::kDenyWrite | stream_mode::kCreate);
    ASSERT_EQ(s.Status, 0);
    EXPECT_EQ(s.Name, name);
    EXPECT_EQ(s.Mode, 0x2001);
    EXPECT_TRUE(s.WriteText("0123456789"));
    EXPECT_EQ(s.GetPos(), 10);
    EXPECT_EQ(s.GetSize(), 10);
    s.Seek(-5);
    EXPECT_EQ(s.GetPos(), 0);
    EXPECT_EQ(ReadAll(s, 4), "0123");
    s.Seek(6);
    s.Truncate();
    EXPECT_EQ(s.GetSize(), 6);
    EXPECT_EQ(s.GetPos(), 6);  // the size query leaves the position alone
    EXPECT_EQ(s.Status, 0);
  }
  EXPECT_EQ(ReadBytes(name), "012345");
}

TEST(FileStreamTest, MissingFileGivesOpenErrorAndZeros) {
  TestPlatform os;
  TempDir dir;
  for (std::int32_t mode : {0x0002, 0x0004, 0x0008, 0x2002, 0x2004}) {
    SCOPED_TRACE(mode);
    FileStream s(os, dir.Path("missing.jhr"), mode);
    EXPECT_EQ(s.Status, stream_status::kOpenFailed);
    EXPECT_FALSE(s.IsOpen());
    EXPECT_EQ(s.ErrorInfo, io::kFileNotFound);
    std::string buf(16, '\x55');
    EXPECT_FALSE(s.Read(buf.data(), 16));
    EXPECT_EQ(buf, std::string(16, '\0'));
    EXPECT_EQ(s.GetSize(), -1);
    EXPECT_EQ(s.GetPos(), -1);
    EXPECT_FALSE(s.WriteText("x"));
    // No handle, so clearing the status cannot make it usable.
    s.ResetStatus();
    EXPECT_EQ(s.Status, stream_status::kOpenFailed);
  }
  EXPECT_FALSE(PathExists(os, dir.Path("missing.jhr")));
}

TEST(FileStreamTest, ErrorIsStickyUntilReset) {
  TestPlatform os;
  TempDir dir;
  WriteBytes(dir.Path("f"), "0123456789");
  FileStream s(os, dir.Path("f"), stream_mode::kReadWrite);
  ASSERT_EQ(s.Status, 0);

  // A short read delivers nothing of what it did get.
  std::string buf(20, '\x55');
  EXPECT_FALSE(s.Read(buf.data(), 20));
  EXPECT_EQ(buf, std::string(20, '\0'));
  EXPECT_EQ(s.Status, stream_status::kShortRead);

  // Everything is skipped now: no seek, no read, no write, no truncation.
  s.Seek(0);
  EXPECT_EQ(ReadAll(s, 4), std::string(4, '\0'));
  EXPECT_FALSE(s.WriteText("XX"));
  s.Truncate();
  EXPECT_EQ(s.GetPos(), -1);
  EXPECT_EQ(s.GetSize(), -1);
  // The skipped calls do not replace the first error, so the caller still sees what went wrong at
  // the start.
  EXPECT_EQ(s.Status, stream_status::kShortRead);
  EXPECT_EQ(ReadBytes(dir.Path("f")), "0123456789");

  s.ResetStatus();
  EXPECT_EQ(s.Status, 0);
  EXPECT_EQ(s.ErrorInfo, 0);
  s.Seek(2);
  EXPECT_EQ(ReadAll(s, 3), "234");
  EXPECT_EQ(s.Status, 0);
}

TEST(FileStreamTest, ModesDecideAccessAndCreation) {
  TestPlatform os;
  struct Case {
    const char* name;
    std::int32_t mode;
    bool exists_before;
    std::int32_t open_status;
    // Also false for a file just created: its mode allows reading, but it holds no bytes yet.
    bool can_read;
    bool can_write;
    const char* content_after;  // after reading 2 bytes and writing "ZZ" where allowed
  };
  // With read/write access the read leaves the position at 2, so ZZ replaces c and d; in the
  // write-only row it starts at 0 and replaces a and b. Action 0x0003 does not combine 0x0001 and
  // 0x0002 but matches no action at all.
  const Case cases[] = {
      {"create replaces", 0x0001, true, 0, false, true, "ZZ"},
      {"create makes", 0x2001, false, 0, false, true, "ZZ"},
      {"open read/write", 0x0002, true, 0, true, true, "abZZef"},
      {"open read only", 0x2004, true, 0, true, false, "abcdef"},
      {"open write only", 0x0008, true, 0, false, true, "ZZcdef"},
      {"exclusive create makes", stream_mode::kCreateNew, false, 0, false, true, "ZZ"},
      {"exclusive create refuses", stream_mode::kCreateNew, true, -2, false, false, "abcdef"},
      {"unknown action", 0x0003, true, -2, false, false, "abcdef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string name = dir.Path("12.msg");
    if (c.exists_before) WriteBytes(name, "abcdef");
    {
      FileStream s(os, name, c.mode);
      EXPECT_EQ(s.Status, c.open_status);
      if (c.open_status == 0) {
        char two[2];
        EXPECT_EQ(s.Read(two, 2), c.can_read);
        // The failed read has set a sticky status that would make the write below do nothing, so
        // it is cleared first. Seeking to 0 gives the write a known place.
        if (!c.can_read) {
          EXPECT_NE(s.Status, 0);
          s.ResetStatus();
          s.Seek(0);
        }
        EXPECT_EQ(s.WriteText("ZZ"), c.can_write);
      }
    }
    EXPECT_EQ(ReadBytes(name), c.content_after);
  }
}

TEST(FileStreamTest, NamesThatCannotReachTheOsAreRefused) {
  TestPlatform os;
  TempDir dir;
  // The zero is added as a counted string, since a literal would end at it. A C string call would
  // see only the path up to "a", hence the check that no such file appeared.
  const std::string with_zero = dir.Path("a") + std::string(1, '\0') + "b";
  FileStream s(os, with_zero, stream_mode::kCreate);
  EXPECT_EQ(s.Status, stream_status::kOpenFailed);
  EXPECT_FALSE(PathExists(os, dir.Path("a")));
  FileStream empty(os, "", stream_mode::kCreate);
  EXPECT_EQ(empty.Status, stream_status::kOpenFailed);
}

// A sync waits for what was written or cut since the last one, and nothing else: the bases
// sync every file they hold at each commit, most of them unchanged.
TEST(FileStreamTest, SyncWaitsOnlyForWhatChanged) {
  testing::PowerCutPlatform disk;
  FileStream f(disk, "/mem/f", stream_mode::kCreateNew);
  ASSERT_EQ(f.Status, 0);
  disk.CutAt(0);
  EXPECT_TRUE(f.Sync());
  EXPECT_EQ(disk.Changes(), 0);
  ASSERT_TRUE(f.WriteText("data"));
  EXPECT_TRUE(f.Sync());
  EXPECT_TRUE(f.Sync());
  EXPECT_EQ(disk.Changes(), 2);  // the write and one sync
  f.Seek(2);
  f.Truncate();
  EXPECT_TRUE(f.Sync());
  EXPECT_EQ(disk.Changes(), 4);
}

TEST(FileStreamTest, FirstByteLockKeepsASecondOpenerOut) {
  TestPlatform os;
  TempDir dir;
  const std::string name = dir.Path("area.jhr");
  WriteBytes(name, "JAM\0");
  // Held by pointer so that the stream can be destroyed in mid-test. Both streams live in one
  // process, so the lock has to count per stream and not per process.
  auto first = std::make_unique<FileStream>(os, name, 0x2002);
  FileStream second(os, name, 0x2002);
  EXPECT_TRUE(first->WantsDenyWrite());
  EXPECT_FALSE(FileStream(os, name, 0x0002).WantsDenyWrite());
  // A base file just created is kept from other writers too.
  EXPECT_TRUE(FileStream(os, dir.Path("new.sqd"), 0x2001).WantsDenyWrite());
  EXPECT_TRUE(FileStream(os, dir.Path("new.jhr"), stream_mode::kDenyWrite | stream_mode::kCreateNew)
                  .WantsDenyWrite());
  ASSERT_EQ(first->LockFirstByte(), 0);
  EXPECT_EQ(second.LockFirstByte(100), io::kAccessDenied);
  first.reset();  // closing the holder releases the lock
  // The earlier refusal leaves the stream usable, so the same object can try again.
  EXPECT_EQ(second.LockFirstByte(100), 0);

  FileStream missing(os, dir.Path("none.jhr"), 0x2002);
  // Without an open file the call must report an error, or a caller would believe it holds the
  // lock.
  EXPECT_NE(missing.LockFirstByte(100), 0);
}

// ---------------------------------------------------------------------------------------
// The streams a base makes

// A base makes its file streams over its own platform, so a failing platform gives it
// failing files while its memory streams are unaffected.
TEST(BaseStreamsTest, MadeOverTheBasePlatform) {
  TempDir dir;
  PosixPlatform posix;
  FaultPlatform faults(posix);
  TestPlatform failing_os(faults);
  faults.FailAt(1, {.ops = testing::fault_op::kWrite, .err = ENOSPC, .sticky = true});
  testing::PlainText failing(failing_os, nullptr);
  auto bad = failing.NewFileStream(dir.Path("a"), stream_mode::kCreate);
  EXPECT_FALSE(bad->WriteText("x"));
  EXPECT_TRUE(faults.Fired());
  EXPECT_EQ(failing.NewMemoryStream(100)->Capacity(), 0);

  TestPlatform os;
  testing::PlainText base(os, nullptr);
  auto good = base.NewFileStream(dir.Path("b"), stream_mode::kCreate);
  EXPECT_TRUE(good->WriteText("x"));
  EXPECT_EQ(base.NewFileStream(dir.Path("none"), stream_mode::kRead)->Status, -2);
}

}  // namespace
}  // namespace tovik

// A JAM text file past 2 GiB (its offsets are unsigned 32-bit): messages are still stored and
// read there. The file is sparse, so the test costs no disk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "msgbase/areas.h"
#include "msgbase/jam_format.h"
#include "testing/area_messages.h"
#include "testing/test_platform.h"
#include "testing/test_util.h"

namespace tovik {
namespace {

using testing::TempDir;
using testing::TestPlatform;

// This is 2,684,354,560: above 2,147,483,647, the most a signed 32-bit offset can hold, yet within
// an unsigned one. An offset kept signed anywhere on the way would come back negative and fail the
// checks below.
constexpr std::int64_t kPast2GiB = 0xA0000000;  // 2.5 GiB

// The line serves as both the subject and the only text line, so a message can be recognised later
// by either.
bool Post(Platform& os, const std::string& id, const std::string& line) {
  return testing::AppendToArea(os, id, testing::NewMessage("Robot", "All", line, {line}));
}

TEST(JamLargeTest, TextFilePast2GiBIsWrittenAndRead) {
  TempDir dir;
  TestPlatform os;
  const std::string id = "J" + dir.Path("area");
  ASSERT_TRUE(Post(os, id, "before"));
  // Growing the file leaves a hole that takes no disk blocks. The first post must come before
  // this, since truncate does not create a missing file.
  ASSERT_EQ(::truncate(dir.Path("area.jdt").c_str(), kPast2GiB), 0);
  ASSERT_TRUE(Post(os, id, "past two gigabytes"));
  EXPECT_GT(std::filesystem::file_size(dir.Path("area.jdt")),
            static_cast<std::uintmax_t>(kPast2GiB));

  std::unique_ptr<MessageArea> base;
  ASSERT_TRUE(OpenAreaToRead(os, base, id));
  EXPECT_EQ(base->Count(), 2);
  AreaMessage m;
  ASSERT_EQ(base->WalkFrom(2), 2);
  ASSERT_TRUE(base->Read(m)) << StatusText(base->Error());
  ASSERT_FALSE(testing::LinesOf(m).empty());
  EXPECT_EQ(testing::LinesOf(m).back(), "past two gigabytes");
  // Going back to the first message shows that one whose text lies before the hole is still
  // readable.
  ASSERT_EQ(base->WalkFrom(1), 1);
  ASSERT_TRUE(base->Read(m));
  EXPECT_EQ(m.Subject, "before");
  CloseArea(base);
  // The second text starts past 2 GiB.
  const std::string jdx = testing::ReadBytes(dir.Path("area.jdx"));
  const std::string jhr = testing::ReadBytes(dir.Path("area.jhr"));
  ASSERT_EQ(jdx.size(), 2 * JamIndexRecord::kSize);
  const auto bytes = [](const std::string& s, std::size_t at) {
    return reinterpret_cast<const std::uint8_t*>(s.data()) + at;
  };
  const JamIndexRecord second =
      JamIndexRecord::Decode(std::span<const std::uint8_t, JamIndexRecord::kSize>(
          bytes(jdx, JamIndexRecord::kSize), JamIndexRecord::kSize));
  ASSERT_LE(second.HdrOffset + JamMsgHeader::kSize, jhr.size());
  const JamMsgHeader header =
      JamMsgHeader::Decode(std::span<const std::uint8_t, JamMsgHeader::kSize>(
          bytes(jhr, second.HdrOffset), JamMsgHeader::kSize));
  // The text was appended exactly where the grown file ended, so the offset equals the size set
  // above.
  EXPECT_EQ(header.TextOffset, kPast2GiB);
}

}  // namespace
}  // namespace tovik

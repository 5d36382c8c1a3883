// A JAM text file past 2 GiB (its offsets are unsigned 32-bit): messages are still stored and
// read there. The file is sparse, so the test costs no disk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "msgbase/areas.h"
#include "msgbase/jam_base.h"
#include "msgbase/message_base.h"
#include "testing/area_messages.h"
#include "testing/test_platform.h"
#include "testing/test_util.h"

namespace tovik {
namespace {

using testing::TempDir;
using testing::TestPlatform;

constexpr std::int64_t kPast2GiB = 0xA0000000;  // 2.5 GiB

bool Post(Platform& os, const std::string& id, const std::string& line) {
  return testing::AppendToArea(os, id, testing::NewMessage("Robot", "All", line, {line}));
}

TEST(JamLargeTest, TextFilePast2GiBIsWrittenAndRead) {
  TempDir dir;
  TestPlatform os;
  const std::string id = "J" + dir.Path("area");
  ASSERT_TRUE(Post(os, id, "before"));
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
  ASSERT_EQ(base->WalkFrom(1), 1);
  ASSERT_TRUE(base->Read(m));
  EXPECT_EQ(m.Subject, "before");
  CloseArea(base);
  // The second text starts past 2 GiB.
  JamBase jam(os);
  ASSERT_TRUE(jam.OpenBaseToRead(dir.Path("area")));
  jam.SeekFirst(2);
  ASSERT_TRUE(jam.ReadMsgHeader());
  EXPECT_EQ(jam.CurHeader.TextOffset, kPast2GiB);
  jam.CloseMsg();
  jam.CloseBase();
}

}  // namespace
}  // namespace tovik

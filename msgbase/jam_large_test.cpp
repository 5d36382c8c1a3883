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
#include "testing/test_platform.h"
#include "testing/test_util.h"

namespace tovik {
namespace {

using testing::TempDir;
using testing::TestPlatform;

constexpr std::int64_t kPast2GiB = 0xA0000000;  // 2.5 GiB

bool Post(Platform& os, const std::string& id, const std::string& line) {
  std::unique_ptr<MessageBase> base;
  if (!OpenOrCreateArea(os, base, id) || !base->StartNewMsg()) return false;
  base->SetFrom("Robot");
  base->SetTo("All");
  base->SetSubject(line);
  base->WriteTextLine(line);
  const bool ok = base->WriteMsg();
  base->CloseMsg();
  CloseArea(base);
  return ok;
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

  std::unique_ptr<MessageBase> base;
  ASSERT_TRUE(OpenAreaToRead(os, base, id));
  EXPECT_EQ(base->GetMsgCount(), 2);
  base->SeekFirst(2);
  ASSERT_TRUE(base->ReadMsg()) << std::hex << base->GetError();
  EXPECT_EQ(static_cast<JamBase&>(*base).CurHeader.TextOffset, kPast2GiB);
  std::string line;
  while (!base->TextEnd()) base->ReadTextLine(line);
  EXPECT_EQ(line, "past two gigabytes");
  base->SeekFirst(1);
  ASSERT_TRUE(base->ReadMsg());
  EXPECT_EQ(base->GetSubject(), "before");
  CloseArea(base);
}

}  // namespace
}  // namespace tovik

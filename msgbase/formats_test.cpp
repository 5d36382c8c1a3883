// What every format must do alike, one table of the three formats.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "msgbase/areas.h"
#include "msgbase/message_base.h"
#include "support/test_util.h"
#include "testing/test_platform.h"

namespace tovik {
namespace {

using testing::TempDir;
using testing::TestPlatform;

struct Format {
  const char* name;  // of the test
  char letter;       // of the area id
};

constexpr Format kFormats[] = {{"Squish", 'S'}, {"Jam", 'J'}, {"Msg", 'M'}};

class FormatsTest : public ::testing::TestWithParam<Format> {
 protected:
  std::string AreaId() const { return GetParam().letter + dir_.Path("area"); }

  // The whole text of the first message, as reading gives it.
  std::string ReadFirstText() {
    std::unique_ptr<MessageBase> base;
    if (!OpenOrCreateArea(os_, base, AreaId())) return "(not opened)";
    base->SeekFirst(0);
    if (!base->SeekFound() || !base->ReadMsg()) return "(not read)";
    std::string text(static_cast<std::size_t>(base->GetTextSize()), '\0');
    base->SeekText(0);
    base->ReadTextBlock(text.data(), static_cast<std::int32_t>(text.size()));
    base->CloseMsg();
    CloseArea(base);
    return text;
  }

  TempDir dir_;
  TestPlatform os_;
};

TEST_P(FormatsTest, LongControlLineReadsBackWhole) {
  const std::string long_line = "\001X-NOTE: " + std::string(291, 'n');
  ASSERT_EQ(long_line.size(), 300u);
  const std::string text = long_line + "\r\001PID: Tovik\rHello\r";
  {
    std::unique_ptr<MessageBase> base;
    ASSERT_TRUE(OpenOrCreateArea(os_, base, AreaId()));
    ASSERT_TRUE(base->StartNewMsg());
    base->SetFrom("Robot");
    base->SetTo("All");
    base->SetSubject("Note");
    base->WriteTextBlock(text.data(), static_cast<std::int32_t>(text.size()));
    ASSERT_TRUE(base->WriteMsg());
    base->CloseMsg();
    CloseArea(base);
  }
  EXPECT_EQ(ReadFirstText(), text);
}

INSTANTIATE_TEST_SUITE_P(AllFormats, FormatsTest, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovik

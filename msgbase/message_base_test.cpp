#include "msgbase/message_base.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "msgbase/areas.h"
#include "msgbase/stream.h"
#include "support/paths.h"
#include "support/platform.h"
#include "support/posix_platform.h"
#include "testing/test_platform.h"
#include "testing/test_util.h"

namespace tovik {
namespace {

TEST(ParseAreaId, FormatLetterAndPath) {
  struct Case {
    std::string id;
    BaseKind kind;
    std::string path;
  };
  const Case cases[] = {
      {"S/var/spool/fido/Chat", BaseKind::kSquish, "/var/spool/fido/Chat"},
      {"sC:\\MAIL\\CHAT", BaseKind::kSquish, "C:\\MAIL\\CHAT"},
      {"J/fido/jam/Area", BaseKind::kJam, "/fido/jam/Area"},
      {"jarea", BaseKind::kJam, "area"},
      {"F/fido/netmail", BaseKind::kMsgDir, "/fido/netmail"},
      {"f/x", BaseKind::kMsgDir, "/x"},
      {"M/fido/Local/", BaseKind::kMsgDir, "/fido/Local/"},
      {"mrel", BaseKind::kMsgDir, "rel"},
      {"*/fido/msg", BaseKind::kMsgDir, "/fido/msg"},
      {"S", BaseKind::kSquish, ""},
      {"Q/fido/area", BaseKind::kUnknown, "Q/fido/area"},
      {"/fido/area", BaseKind::kUnknown, "/fido/area"},
      {" S/fido", BaseKind::kUnknown, " S/fido"},
      {"", BaseKind::kUnknown, ""},
  };
  for (const Case& c : cases) {
    const AreaIdParts parts = ParseAreaId(c.id);
    EXPECT_EQ(parts.Kind, c.kind) << c.id;
    EXPECT_EQ(parts.Path, c.path) << c.id;
  }
}

TEST(AreaFlags, KindsLettersAndMasks) {
  testing::TestPlatform os;
  MessageBase base(os);
  base.SetAreaFlag(AreaLocal | AreaEchomail, true);
  base.SetAreaKind(0);
  EXPECT_EQ(base.AreaFlags, AreaNetmail);
  base.SetAreaKind(2);
  EXPECT_EQ(base.AreaFlags, AreaLocal);
  base.SetAreaKind(7);
  EXPECT_EQ(base.AreaFlags, AreaLocal);

  base.SetAreaFlag(AreaNetmail | AreaEchomail, true);
  EXPECT_TRUE(base.TestAreaFlag(AreaNetmail | AreaLocal));
  base.SetAreaFlag(AreaLocal, false);
  EXPECT_FALSE(base.TestAreaFlag(AreaNetmail | AreaLocal));
  EXPECT_TRUE(base.TestAreaFlag(AreaEchomail));

  const std::pair<char, std::uint32_t> letters[] = {
      {'N', AreaNetmail},
      {'n', AreaNetmail},
      {'E', AreaEchomail},
      {'e', AreaEchomail},
      {'L', AreaLocal},
      {'l', AreaLocal},
      {'X', 0},
      {'\0', 0},
      {'\x8d', 0},  // CP866 capital En is no area letter
  };
  for (const auto& [letter, flag] : letters) {
    EXPECT_EQ(AreaFlagFromLetter(letter), flag) << static_cast<int>(letter);
  }
}

// Over the real platform, so that the reason reaches standard error.
TEST(PlainBaseDeathTest, FormatOperationStopsTheProgram) {
  PosixPlatform os;
  EXPECT_DEATH(
      {
        MessageBase base(os);
        base.OpenBase("/tmp/area");
      },
      "OpenBase");
  EXPECT_DEATH(
      {
        MessageBase base(os);
        base.WriteMsg();
      },
      "WriteMsg");
}

// A format that keeps its messages as a set of numbers and records what the factory asks.
class FakeBase : public MessageBase {
 public:
  struct Script {
    bool open_ok = false;
    bool exists = false;
    bool create_ok = true;
    std::vector<std::string> calls;
    int destroyed = 0;
  };
  static Script script;

  explicit FakeBase(Platform& os) : MessageBase(os) {}
  ~FakeBase() override { ++script.destroyed; }

  bool OpenBase(std::string_view path) override {
    script.calls.push_back("Open " + std::string(path));
    OpenFlag = script.open_ok;
    return script.open_ok;
  }
  bool BaseExists(std::string_view path) override {
    script.calls.push_back("Exists " + std::string(path));
    return script.exists;
  }
  bool CreateBase(std::string_view path) override {
    script.calls.push_back("Create " + std::string(path));
    OpenFlag = script.create_ok;
    return script.create_ok;
  }
  void CloseBase() override {
    script.calls.push_back("Close");
    OpenFlag = false;
  }
  bool MsgExists(std::int32_t number) override { return numbers.count(number) != 0; }
  std::int32_t GetHighMsgNum() override { return numbers.empty() ? 0 : *numbers.rbegin(); }

  std::set<std::int32_t> numbers;
};

FakeBase::Script FakeBase::script;

std::unique_ptr<MessageArea> MakeFake(Platform& os) { return std::make_unique<FakeBase>(os); }

class FactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeBase::script = {};
    SetAreaMakerForTesting(BaseKind::kSquish, MakeFake);
  }
  void TearDown() override { SetAreaMakerForTesting(BaseKind::kSquish, nullptr); }

  testing::TestPlatform os;
};

TEST_F(FactoryTest, OpensAnExistingBase) {
  FakeBase::script.open_ok = true;
  std::unique_ptr<MessageArea> base;
  ASSERT_TRUE(OpenOrCreateArea(os, base, "S/fido/Chat"));
  ASSERT_NE(base, nullptr);
  EXPECT_TRUE(static_cast<FakeBase&>(*base).IsOpen());
  EXPECT_EQ(FakeBase::script.calls, std::vector<std::string>{"Open /fido/Chat"});

  EXPECT_TRUE(CloseArea(base));
  EXPECT_EQ(base, nullptr);
  EXPECT_EQ(FakeBase::script.calls.back(), "Close");
  EXPECT_EQ(FakeBase::script.destroyed, 1);
}

TEST_F(FactoryTest, CreatesOnlyWhenNoFileIsThere) {
  std::unique_ptr<MessageArea> base;
  ASSERT_TRUE(OpenOrCreateArea(os, base, "s/fido/New"));
  EXPECT_EQ(FakeBase::script.calls,
            (std::vector<std::string>{"Open /fido/New", "Exists /fido/New", "Create /fido/New"}));
  EXPECT_TRUE(CloseArea(base));

  FakeBase::script = {};
  FakeBase::script.create_ok = false;
  EXPECT_FALSE(OpenOrCreateArea(os, base, "S/ro/New"));
  ASSERT_NE(base, nullptr);  // left for CloseArea
  EXPECT_TRUE(CloseArea(base));
}

TEST_F(FactoryTest, ExistingBaseThatWillNotOpenIsNeverCreatedOver) {
  FakeBase::script.exists = true;
  std::unique_ptr<MessageArea> base;
  EXPECT_FALSE(OpenOrCreateArea(os, base, "S/fido/Held"));
  // Looked at again for a while, as another program may be making it, and never created.
  const std::vector<std::string> once = {"Open /fido/Held", "Exists /fido/Held"};
  ASSERT_GT(FakeBase::script.calls.size(), 2u);
  for (std::size_t i = 0; i < FakeBase::script.calls.size(); ++i) {
    EXPECT_EQ(FakeBase::script.calls[i], once[i % 2]) << i;
  }
  EXPECT_LE(os.SleptMs(), 1000);
  ASSERT_NE(base, nullptr);
  EXPECT_FALSE(static_cast<FakeBase&>(*base).IsOpen());
  EXPECT_TRUE(CloseArea(base));
  EXPECT_EQ(base, nullptr);
}

TEST_F(FactoryTest, UnknownFormatMakesNothing) {
  for (const char* id : {"", "X/fido/area"}) {
    std::unique_ptr<MessageArea> base = std::make_unique<FakeBase>(os);
    FakeBase::script.destroyed = 0;
    EXPECT_FALSE(OpenOrCreateArea(os, base, id)) << id;
    EXPECT_EQ(base, nullptr) << id;
    EXPECT_EQ(FakeBase::script.destroyed, 1) << id;  // what base held is released
    EXPECT_FALSE(CloseArea(base)) << id;
    EXPECT_FALSE(DisposeArea(base)) << id;
  }
  EXPECT_TRUE(FakeBase::script.calls.empty());
}

TEST(Factory, MakesAndThenReopensAMsgDirArea) {
  testing::TestPlatform os;
  testing::TempDir dir;
  const std::string id = "M" + dir.Path("fido/Local");
  std::unique_ptr<MessageArea> base;
  ASSERT_TRUE(OpenOrCreateArea(os, base, id));
  EXPECT_TRUE(IsDirectory(os, dir.Path("fido/Local")));
  EXPECT_TRUE(CloseArea(base));

  ASSERT_TRUE(OpenOrCreateArea(os, base, id));
  EXPECT_EQ(base->Count(), 0);
  EXPECT_TRUE(CloseArea(base));
}

TEST(MessageNumbers, WalkOverTheNumbersInUse) {
  testing::TestPlatform os;
  FakeBase base(os);
  base.numbers = {2, 5, 9};
  base.SeekFirst(1);
  EXPECT_EQ(base.GetMsgNum(), 2);
  base.SeekNext();
  EXPECT_EQ(base.GetMsgNum(), 5);
  base.SeekNext();
  EXPECT_EQ(base.GetMsgNum(), 9);
  base.SeekNext();
  EXPECT_EQ(base.GetMsgNum(), 0);
  EXPECT_FALSE(base.SeekFound());

  base.SeekFirst(6);
  EXPECT_EQ(base.GetMsgNum(), 9);
  base.SeekPrior();
  EXPECT_EQ(base.GetMsgNum(), 5);
  base.SeekPrior();
  base.SeekPrior();
  EXPECT_EQ(base.GetMsgNum(), 0);
  EXPECT_FALSE(base.SeekFound());

  base.SeekFirst(10);
  EXPECT_FALSE(base.SeekFound());
  base.SeekFirst(0);
  EXPECT_EQ(base.GetMsgNum(), 2);

  // From far above the highest number the walk back still finds it at once.
  base.SetMsgNum(2147483647);
  base.SeekPrior();
  EXPECT_EQ(base.GetMsgNum(), 9);
  EXPECT_TRUE(base.SeekFound());
}

}  // namespace
}  // namespace tovik

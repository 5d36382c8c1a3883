/*
 * Tests how an area id splits into format and path, how area kinds answer flag queries, how the
 * factory opens or creates an area, and how message numbers are walked. Most factory cases install
 * a fake maker for the Squish kind whose objects log into one static script: a test sets the
 * script's answers, calls OpenOrCreateArea, then compares the logged calls. One more case makes
 * and reopens a message directory under a temporary path, and the last runs the walk over a plain
 * set of numbers.
 */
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
#include "testing/plain_text.h"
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
  // The first character picks the format in either case and the rest is the path, unchanged:
  // "jarea" gives kJam and "area". When that character is no format letter, the whole id comes
  // back as the path, so a leading space is enough to make " S/fido" unknown.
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
  testing::PlainText base(os, nullptr);
  base.SetKind(AreaLocal | AreaEchomail | 0x80);  // bits that are no kind are dropped
  EXPECT_TRUE(base.TestAreaFlag(AreaLocal | AreaEchomail));
  EXPECT_FALSE(base.TestAreaFlag(0x80));
  base.SetKind(AreaNetmail);
  EXPECT_TRUE(base.TestAreaFlag(AreaNetmail));
  EXPECT_FALSE(base.TestAreaFlag(AreaEchomail) || base.TestAreaFlag(AreaLocal));
  // A mask of several kinds matches only when all of them are set, so one shared bit is not enough
  // here.
  EXPECT_FALSE(base.TestAreaFlag(AreaNetmail | AreaLocal));
  base.SetKind(AreaLocal);
  EXPECT_TRUE(base.TestAreaFlag(AreaLocal));
  EXPECT_FALSE(base.TestAreaFlag(AreaNetmail));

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
    // Printed as a number because the NUL and 0x8d cases would be unreadable as characters.
    EXPECT_EQ(AreaFlagFromLetter(letter), flag) << static_cast<int>(letter);
  }
}

// A format that records what the factory asks.
class FakeBase : public MessageArea {
 public:
  // The defaults describe a base that is absent but can be made: Open fails, Exists says no,
  // Create succeeds. A test changes only the answers that differ.
  struct Script {
    bool open_ok = false;
    bool exists = false;
    bool create_ok = true;
    std::vector<std::string> calls;
    int destroyed = 0;
  };
  // Static because the factory makes the object itself, so a test has no instance to set up
  // beforehand; the destroyed count must also outlive the object it counts.
  static Script script;

  explicit FakeBase(Platform&) {}
  ~FakeBase() override { ++script.destroyed; }

  bool Open(std::string_view path) override {
    script.calls.push_back("Open " + std::string(path));
    open = script.open_ok;
    return script.open_ok;
  }
  // Logged as "Open" too, so the call list does not tell the two ways of opening apart.
  bool OpenToRead(std::string_view path) override { return Open(path); }
  bool Exists(std::string_view path) override {
    script.calls.push_back("Exists " + std::string(path));
    return script.exists;
  }
  bool EmptyRemains(std::string_view) override { return false; }
  bool Create(std::string_view path) override {
    script.calls.push_back("Create " + std::string(path));
    open = script.create_ok;
    return script.create_ok;
  }
  void Close() override {
    script.calls.push_back("Close");
    open = false;
  }
  std::int32_t Count() override { return 0; }
  std::int32_t HighNumber() override { return 0; }
  std::int32_t WalkFrom(std::int32_t) override { return 0; }
  std::int32_t WalkNext() override { return 0; }
  bool Read(AreaMessage&) override { return false; }
  void SetKind(std::uint32_t) override {}
  Appended Append(const AreaMessage&) override { return Appended::kNotBegun; }
  bool Commit() override { return true; }
  void HoldWrites(bool) override {}
  std::int64_t HeldBytes() const override { return 0; }
  std::int32_t KeptOfHeld() const override { return -1; }
  std::size_t HoldLimit() const override { return 1; }
  Status Error() const override { return {}; }

  bool open = false;
};

FakeBase::Script FakeBase::script;

std::unique_ptr<MessageArea> MakeFake(Platform& os) { return std::make_unique<FakeBase>(os); }

class FactoryTest : public ::testing::Test {
 protected:
  // The script is shared by all fakes, so calls and counts left by an earlier test are cleared
  // before each one.
  void SetUp() override {
    FakeBase::script = {};
    SetAreaMakerForTesting(BaseKind::kSquish, MakeFake);
  }
  // Withdraws the fake maker so that it does not reach tests outside this fixture.
  void TearDown() override { SetAreaMakerForTesting(BaseKind::kSquish, nullptr); }

  testing::TestPlatform os;
};

TEST_F(FactoryTest, OpensAnExistingBase) {
  FakeBase::script.open_ok = true;
  std::unique_ptr<MessageArea> base;
  ASSERT_TRUE(OpenOrCreateArea(os, base, "S/fido/Chat"));
  ASSERT_NE(base, nullptr);
  EXPECT_TRUE(static_cast<FakeBase&>(*base).open);
  // The single entry shows that a successful Open ends the work: neither Exists nor Create is
  // asked.
  EXPECT_EQ(FakeBase::script.calls, std::vector<std::string>{"Open /fido/Chat"});

  EXPECT_TRUE(CloseArea(base));
  EXPECT_EQ(base, nullptr);
  EXPECT_EQ(FakeBase::script.calls.back(), "Close");
  EXPECT_EQ(FakeBase::script.destroyed, 1);
}

TEST_F(FactoryTest, CreatesOnlyWhenNoFileIsThere) {
  std::unique_ptr<MessageArea> base;
  ASSERT_TRUE(OpenOrCreateArea(os, base, "s/fido/New"));
  // The order matters: Create may come only after Open has failed and Exists has answered no.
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
  // More than two calls means that the Open and Exists pair was repeated at least once.
  ASSERT_GT(FakeBase::script.calls.size(), 2u);
  for (std::size_t i = 0; i < FakeBase::script.calls.size(); ++i) {
    // Even entries must be Open and odd ones Exists, so a Create anywhere in the list fails the
    // comparison.
    EXPECT_EQ(FakeBase::script.calls[i], once[i % 2]) << i;
  }
  EXPECT_LE(os.SleptMs(), 1000);
  ASSERT_NE(base, nullptr);
  EXPECT_FALSE(static_cast<FakeBase&>(*base).open);
  EXPECT_TRUE(CloseArea(base));
  EXPECT_EQ(base, nullptr);
}

TEST_F(FactoryTest, UnknownFormatMakesNothing) {
  for (const char* id : {"", "X/fido/area"}) {
    // Starts with a held object, to show that a failed call empties the pointer instead of leaving
    // the former area in it.
    std::unique_ptr<MessageArea> base = std::make_unique<FakeBase>(os);
    // Reset on each pass; otherwise the second id would see a count of 2.
    FakeBase::script.destroyed = 0;
    EXPECT_FALSE(OpenOrCreateArea(os, base, id)) << id;
    EXPECT_EQ(base, nullptr) << id;
    EXPECT_EQ(FakeBase::script.destroyed, 1) << id;  // what base held is released
    EXPECT_FALSE(CloseArea(base)) << id;
    EXPECT_FALSE(DisposeArea(base)) << id;
  }
  // Also shows that the held object was destroyed without a Close call, as the fake would have
  // logged one.
  EXPECT_TRUE(FakeBase::script.calls.empty());
}

TEST(Factory, MakesAndThenReopensAMsgDirArea) {
  testing::TestPlatform os;
  testing::TempDir dir;
  // The format letter is joined straight to the path, with no separator between them.
  const std::string id = "M" + dir.Path("fido/Local");
  std::unique_ptr<MessageArea> base;
  ASSERT_TRUE(OpenOrCreateArea(os, base, id));
  EXPECT_TRUE(IsDirectory(os, dir.Path("fido/Local")));
  EXPECT_TRUE(CloseArea(base));

  // The same id must now succeed on the directory left by the first call, and the area still holds
  // no messages.
  ASSERT_TRUE(OpenOrCreateArea(os, base, id));
  EXPECT_EQ(base->Count(), 0);
  EXPECT_TRUE(CloseArea(base));
}

// A text whose messages are a set of numbers, for the walk the formats share.
class NumberedText : public testing::PlainText {
 public:
  explicit NumberedText(Platform& os) : PlainText(os, nullptr) {}
  bool MsgExists(std::int32_t number) override { return numbers.count(number) != 0; }
  // The set is ordered, so its last element is the highest number; the empty case is answered
  // apart because there is no element to read.
  std::int32_t GetHighMsgNum() override { return numbers.empty() ? 0 : *numbers.rbegin(); }
  std::set<std::int32_t> numbers;
};

TEST(MessageNumbers, WalkOverTheNumbersInUse) {
  testing::TestPlatform os;
  NumberedText base(os);
  base.numbers = {2, 5, 9};
  // WalkFrom passes over gaps to the next number in use: 1 gives 2, and 6 gives 9. WalkNext goes
  // on from there, and 0 means that no number is left.
  EXPECT_EQ(base.WalkFrom(1), 2);
  EXPECT_EQ(base.WalkNext(), 5);
  EXPECT_EQ(base.WalkNext(), 9);
  EXPECT_EQ(base.WalkNext(), 0);
  EXPECT_FALSE(base.SeekFound());
  // A walk that has run out can be started again from any point; 10 lies past the highest number,
  // so it finds nothing.
  EXPECT_EQ(base.WalkFrom(6), 9);
  EXPECT_EQ(base.WalkFrom(10), 0);
  EXPECT_EQ(base.WalkFrom(0), 2);
}

}  // namespace
}  // namespace tovik

// tovik-dump as a user who may only read the bases: every format is listed, nothing is made or
// changed, and a file we may not read is named.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "msgbase/areas.h"
#include "msgbase/message_area.h"
#include "support/binary_file.h"
#include "support/mem_platform.h"
#include "testing/area_messages.h"
#include "testing/fault_platform.h"
#include "testing/test_platform.h"
#include "testing/test_util.h"
#include "tools/dump.h"

namespace tovik {
namespace {

using testing::FaultPlatform;
using ::testing::HasSubstr;
using testing::TestPlatform;
using ::tovik::MemPlatform;

void Store(Platform& os, const std::string& id, int count) {
  std::unique_ptr<MessageArea> base;
  ASSERT_TRUE(OpenOrCreateArea(os, base, id));
  base->SetKind(AreaEchomail);
  for (int i = 1; i <= count; ++i) {
    AreaMessage m = testing::NewMessage("Robot", "All", "note " + std::to_string(i), {"Hello"});
    m.Orig = FidoAddress{2, 5020, 9999, 0};
    ASSERT_EQ(base->Append(testing::WithMsgid(os, m)), Appended::kStored);
  }
  ASSERT_TRUE(CloseArea(base));
}

constexpr char kLetters[] = {'S', 'J', 'M'};

TEST(DumpAccessTest, ReadOnlyUserListsEveryFormatAndNothingChanges) {
  for (char letter : kLetters) {
    SCOPED_TRACE(letter);
    MemPlatform mem;
    const std::string id = std::string(1, letter) + "/fido/area";
    Store(mem, id, 2);
    // As the hpt tosser leaves a JAM base: without its last-read file.
    if (letter == 'J') {
      ASSERT_EQ(mem.Remove("/fido/area.jlr"), 0);
    }
    const std::map<std::string, std::string> before = mem.Files();

    FaultPlatform reader(mem);
    reader.DenyWrites(true);
    DumpedArea area;
    std::string error;
    ASSERT_TRUE(ReadDumpArea(reader, id, 0, true, area, error)) << error;
    EXPECT_EQ(area.Count, 2);
    ASSERT_EQ(area.Messages.size(), 2u);
    EXPECT_EQ(area.Messages[1].Subject, "note 2");
    EXPECT_THAT(area.Messages[1].Text, ::testing::ElementsAre("Hello"));
    EXPECT_TRUE(area.Errors.empty());

    // A base opened to read refuses every change, even where the files would allow it.
    std::unique_ptr<MessageArea> base;
    ASSERT_TRUE(OpenAreaToRead(mem, base, id));
    EXPECT_EQ(base->Append(testing::NewMessage("Robot", "All", "more", {"Hello"})),
              Appended::kNotBegun);
    CloseArea(base);
    EXPECT_EQ(mem.Files(), before);
  }
}

TEST(DumpAccessTest, FileWeMayNotReadIsNamed) {
  struct Case {
    char letter;
    const char* file;
    bool whole_area;  // the base does not open (else: one message does not read)
  };
  const Case cases[] = {
      {'S', "/fido/area.sqd", true},    {'S', "/fido/area.sqi", true},
      {'J', "/fido/area.jhr", true},    {'J', "/fido/area.jdt", true},
      {'M', "/fido/area/3.msg", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    MemPlatform mem;
    const std::string id = std::string(1, c.letter) + "/fido/area";
    Store(mem, id, 2);
    FaultPlatform reader(mem);
    reader.MakeUnreadable(c.file);
    DumpedArea area;
    std::string error;
    const std::string expected = std::string("permission denied: ") + c.file;
    if (c.whole_area) {
      EXPECT_FALSE(ReadDumpArea(reader, id, 0, false, area, error));
      EXPECT_THAT(error, HasSubstr(expected));
    } else {
      ASSERT_TRUE(ReadDumpArea(reader, id, 0, false, area, error)) << error;
      EXPECT_EQ(area.Messages.size(), 1u);
      ASSERT_EQ(area.Errors.size(), 1u);
      EXPECT_THAT(area.Errors[0], HasSubstr(expected));
    }
  }
}

// Another reader's lock keeps writers out, not readers: we read beside it.
TEST(DumpAccessTest, ReadingTakesNoWriteLock) {
  testing::TempDir dir;
  TestPlatform os;
  const std::string id = "S" + dir.Path("area");
  Store(os, id, 1);
  BinaryFile other(os);
  ASSERT_TRUE(other.Open(dir.Path("area.sqd"), FileAccess::kRead));
  ASSERT_TRUE(other.LockFirstByte(0));  // a read lock: the file is open to read only

  DumpedArea area;
  std::string error;
  EXPECT_TRUE(ReadDumpArea(os, id, 0, false, area, error)) << error;
  EXPECT_EQ(area.Messages.size(), 1u);
  std::unique_ptr<MessageArea> writer;
  ASSERT_TRUE(NewArea(os, writer, id));
  EXPECT_FALSE(writer->Open(dir.Path("area")));
}

}  // namespace
}  // namespace tovik

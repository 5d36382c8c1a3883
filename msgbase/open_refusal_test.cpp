// Files under a base's names that are no base of its format (zeroed, foreign, or with a header
// no other program would take) are refused by the open that posting uses, and nothing of them
// is changed or added; files that hold nothing at all are made into a base.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "msgbase/areas.h"
#include "msgbase/jam_base.h"
#include "msgbase/message_base.h"
#include "msgbase/squish_base.h"
#include "support/mem_platform.h"
#include "testing/area_messages.h"

namespace tovik {
namespace {

// A base of the format with one message in it, made through the factory.
void MakeArea(MemPlatform& os, const std::string& id) {
  ASSERT_TRUE(
      testing::AppendToArea(os, id, testing::NewMessage("Robot", "All", "first", {"Hello"})));
}

void Put32(std::string& bytes, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string NotABase(std::size_t size) {
  std::string text;
  while (text.size() < size) text += "This is the sysop's to-do list, not a message base.\n";
  return text.substr(0, size);
}

struct Case {
  const char* what;
  char letter;
  const char* file;  // the suffix of the file that is damaged
  std::function<void(std::string&)> damage;
  bool drop_last_read = false;  // the JAM base has no .jlr, as hpt leaves it
};

TEST(ForeignBasesTest, HeadersNoProgramWouldTakeAreRefusedAndLeftAsTheyAre) {
  const Case cases[] = {
      {"Squish: zeroed header", 'S', "sqd", [](std::string& d) { d.replace(0, 256, 256, '\0'); }},
      {"Squish: a text file as the data file", 'S', "sqd",
       [](std::string& d) { d = NotABase(d.size()); }},
      {"Squish: header length not 256", 'S', "sqd",
       [](std::string& d) {
         d[0] = static_cast<char>(238);
         d[1] = 0;
       }},
      {"Squish: more messages than the index holds", 'S', "sqd",
       [](std::string& d) { Put32(d, 4, 2); }},
      {"Squish: highest message past the index", 'S', "sqd",
       [](std::string& d) { Put32(d, 8, 1000); }},
      {"Squish: first frame past the data file", 'S', "sqd",
       [](std::string& d) { Put32(d, 104, static_cast<std::uint32_t>(d.size())); }},
      {"Squish: last frame inside the header", 'S', "sqd",
       [](std::string& d) { Put32(d, 108, 16); }},
      {"Squish: a free chain with a tail only", 'S', "sqd",
       [](std::string& d) { Put32(d, 116, 256); }},
      {"Squish: end of data past the file", 'S', "sqd",
       [](std::string& d) { Put32(d, 120, static_cast<std::uint32_t>(d.size() + 1)); }},
      {"Squish: messages counted but no chain", 'S', "sqd",
       [](std::string& d) {
         Put32(d, 104, 0);
         Put32(d, 108, 0);
       }},
      {"JAM: zeroed header", 'J', "jhr", [](std::string& h) { h.replace(0, 1024, 1024, '\0'); }},
      {"JAM: zeroed header, no last-read file", 'J', "jhr",
       [](std::string& h) { h.replace(0, 1024, 1024, '\0'); }, true},
      {"JAM: a text file as the header file", 'J', "jhr",
       [](std::string& h) { h = NotABase(h.size()); }, true},
      {"JAM: another signature", 'J', "jhr", [](std::string& h) { h[2] = 'N'; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemPlatform os;
    const std::string id = std::string(1, c.letter) + "/fido/area";
    MakeArea(os, id);
    std::string bytes;
    ASSERT_TRUE(os.GetFile(std::string("/fido/area.") + c.file, &bytes));
    c.damage(bytes);
    os.PutFile(std::string("/fido/area.") + c.file, bytes);
    if (c.drop_last_read) {
      ASSERT_EQ(os.Remove("/fido/area.jlr"), 0);
    }
    const std::map<std::string, std::string> before = os.Files();

    std::unique_ptr<MessageArea> base;
    EXPECT_FALSE(OpenOrCreateArea(os, base, id));
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->Error().What, Failed::kDamaged);
    EXPECT_TRUE(CloseArea(base));
    EXPECT_EQ(os.Files(), before);
  }
}

// A Squish index whose numbers do not rise from message to message, or a header that would
// hand out one of them again, is a damaged base: a message stored in it would share its
// number with another. Both opens refuse it and change nothing; numbers with gaps are sound.
TEST(ForeignBasesTest, SquishNumbersThatDoNotRiseAreRefused) {
  const struct {
    const char* what;
    std::uint32_t first, second, next;
    bool sound;
  } cases[] = {
      {"rising with a gap", 1, 5, 6, true},
      {"the first above the second", 5, 2, 6, false},
      {"the first above the second, the header past the last only", 5, 2, 3, false},
      {"a number twice", 2, 2, 3, false},
      {"a blank number first", 0, 2, 3, false},
      {"the header hands out the last number again", 1, 2, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemPlatform os;
    MakeArea(os, "S/fido/area");
    ASSERT_TRUE(testing::AppendToArea(os, "S/fido/area",
                                      testing::NewMessage("Robot", "All", "second", {"Hi"})));
    std::string sqd, sqi;
    ASSERT_TRUE(os.GetFile("/fido/area.sqd", &sqd));
    ASSERT_TRUE(os.GetFile("/fido/area.sqi", &sqi));
    ASSERT_EQ(sqi.size(), 24u);
    Put32(sqi, 4, c.first);
    Put32(sqi, 16, c.second);
    Put32(sqd, 20, c.next);
    os.PutFile("/fido/area.sqd", sqd);
    os.PutFile("/fido/area.sqi", sqi);
    const std::map<std::string, std::string> before = os.Files();
    for (const bool to_read : {true, false}) {
      std::unique_ptr<MessageArea> base;
      const bool opened = to_read ? OpenAreaToRead(os, base, "S/fido/area")
                                  : OpenOrCreateArea(os, base, "S/fido/area");
      EXPECT_EQ(opened, c.sound) << (to_read ? "to read" : "to write");
      if (!c.sound) {
        ASSERT_NE(base, nullptr);
        EXPECT_EQ(base->Error().What, Failed::kDamaged);
      }
      if (base) {
        EXPECT_TRUE(CloseArea(base));
      }
    }
    EXPECT_EQ(os.Files(), before);
  }
}

// What a power cut leaves of a base being made (some or all of its files, every one empty)
// is made afresh; a single byte in any of them makes it a base that is judged as it stands.
TEST(ForeignBasesTest, EmptyFilesOfABaseNeverMadeAreMadeAfresh) {
  using Files = std::map<std::string, std::string>;
  const struct {
    const char* what;
    char letter;
    Files files;
    bool made;
  } cases[] = {
      {"Squish, both files", 'S', {{"area.sqd", ""}, {"area.sqi", ""}}, true},
      {"Squish, data file alone", 'S', {{"area.sqd", ""}}, true},
      {"Squish, index alone", 'S', {{"area.sqi", ""}}, true},
      {"Squish, a byte in the index", 'S', {{"area.sqd", ""}, {"area.sqi", "x"}}, false},
      {"JAM, every file", 'J', {{"area.jhr", ""}, {"area.jdx", ""}, {"area.jdt", ""}}, true},
      {"JAM, the text file alone, last-read records kept",
       'J',
       {{"area.jdt", ""}, {"area.jlr", std::string(16, '\1')}},
       true},
      {"JAM, a byte in the text",
       'J',
       {{"area.jhr", ""}, {"area.jdx", ""}, {"area.jdt", "x"}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemPlatform os;
    for (const auto& [name, bytes] : c.files) os.PutFile("/fido/" + name, bytes);
    const Files before = os.Files();
    const std::string id = std::string(1, c.letter) + "/fido/area";
    std::unique_ptr<MessageArea> base;
    if (!c.made) {
      EXPECT_FALSE(OpenOrCreateArea(os, base, id));
      CloseArea(base);
      EXPECT_EQ(os.Files(), before);
      continue;
    }
    MakeArea(os, id);
    ASSERT_TRUE(OpenAreaToRead(os, base, id));
    AreaMessage m;
    ASSERT_TRUE(base->WalkFrom(1) != 0 && base->Read(m));
    EXPECT_EQ(m.Subject, "first");
    EXPECT_EQ(base->Count(), 1);
    CloseArea(base);
    std::string last_read;
    if (c.files.count("area.jlr")) {
      ASSERT_TRUE(os.GetFile("/fido/area.jlr", &last_read));
      EXPECT_EQ(last_read, c.files.at("area.jlr"));
    }
  }
}

// Another writer makes the base between our making its first file and our getting the lock
// of it: its base, our file among its files, is opened, and nothing of it is removed.
class LockRace : public PlatformWrapper {
 public:
  LockRace(MemPlatform& mem, std::string lock_file, std::string id)
      : PlatformWrapper(mem), mem_(mem), lock_file_(std::move(lock_file)), id_(std::move(id)) {}

  int Open(const std::string& path, const OpenOptions& options,
           std::unique_ptr<File>* file) override {
    const int err = PlatformWrapper::Open(path, options, file);
    if (err == 0 && path == lock_file_)
      *file = std::make_unique<RacingFile>(*this, std::move(*file));
    return err;
  }

 private:
  class RacingFile : public File {
   public:
    RacingFile(LockRace& race, std::unique_ptr<File> inner)
        : race_(race), inner_(std::move(inner)) {}
    int Read(void* b, std::size_t n, std::size_t* done) override {
      return inner_->Read(b, n, done);
    }
    int Write(const void* b, std::size_t n, std::size_t* done) override {
      return inner_->Write(b, n, done);
    }
    int Seek(std::int64_t o, int w, std::int64_t* p) override { return inner_->Seek(o, w, p); }
    int Size(std::int64_t* size) override { return inner_->Size(size); }
    int Truncate(std::int64_t size) override { return inner_->Truncate(size); }
    int TryLockFirstByte() override {
      if (race_.raced_) return inner_->TryLockFirstByte();
      race_.raced_ = true;
      MakeArea(race_.mem_, race_.id_);  // while we wait
      return EAGAIN;
    }
    int LinkAs(const std::string& path) override { return inner_->LinkAs(path); }
    int Sync() override { return inner_->Sync(); }
    int Close() override { return inner_->Close(); }

   private:
    LockRace& race_;
    std::unique_ptr<File> inner_;
  };

  MemPlatform& mem_;
  std::string lock_file_, id_;
  bool raced_ = false;
};

TEST(ForeignBasesTest, ABaseMadeWhileWeWaitForItsLockIsOpenedNotRemoved) {
  for (const auto& [id, lock_file] :
       {std::pair<std::string, std::string>{"S/fido/area", "/fido/area.sqd"},
        {"J/fido/area", "/fido/area.jhr"}}) {
    SCOPED_TRACE(id);
    MemPlatform mem;
    mem.MakeDir("/fido");
    LockRace os(mem, lock_file, id);
    std::unique_ptr<MessageArea> base;
    ASSERT_TRUE(OpenOrCreateArea(os, base, id));
    EXPECT_EQ(base->Count(), 1);
    CloseArea(base);
  }
}

}  // namespace
}  // namespace tovik

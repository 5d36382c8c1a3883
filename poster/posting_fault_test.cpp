// Postings whose platform calls fail, one call after another: whatever fails, what the area
// held stays as it was, a message is either stored whole or not at all, and the log says "Ok"
// only for a stored message.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>

#include "poster/poster.h"
#include "poster/posting.h"
#include "poster/test_job.h"
#include "support/test_util.h"
#include "testing/cut_points.h"
#include "testing/fault_platform.h"
#include "testing/mem_platform.h"
#include "testing/test_platform.h"

namespace tovik {
namespace {

using testing::Fault;
using testing::FaultPlatform;
using testing::MemPlatform;
using testing::TestPlatform;
namespace fault_op = testing::fault_op;

constexpr ClockTime kStart{2026, 12, 22, 2, 12, 34, 56, 0};
const std::string kArea = "/mem/area";
const std::string kFixture = std::string(TOVIK_FIXTURES_DIR) + "/peer-bases/msg/refmsg/";

int CountOf(const std::string& text, const std::string& piece) {
  int n = 0;
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// One *.MSG posting of a three-line report into an area that holds the messages another
// tosser wrote, over an in-memory disk whose calls can be made to fail.
class MsgDirFaultTest : public ::testing::Test {
 protected:
  void Fresh() {
    mem_.Clear();
    os_.console.clear();
    os_.SetClock(kStart);
    os_.Serials() = SerialMemory{};  // every run starts afresh
    for (const char* name : {"2.msg", "3.msg", "4.msg"}) {
      mem_.PutFile(kArea + "/" + name, testing::ReadBytes(kFixture + name));
    }
    mem_.PutFile("/mem/report.txt", "First line of the report\r\nSecond\r\nThird\r\n");
    before_ = mem_.Files();
  }

  void Post() {
    Poster poster(os_);
    testing::SetUpTestJob(poster, "M", kArea, "/mem/report.txt", "REF.MSG");
    Posting posting(poster);
    posting.PrepareJob(kAnnounceMessage);
    posting.PostJobFile();
    posting.FinishJob();
  }

  // What one run left: the old files unchanged, and at most one new message, complete, that
  // the log calls stored exactly when it is there.
  void Check(int k, bool fired) {
    SCOPED_TRACE("cut at call " + std::to_string(k));
    std::map<std::string, std::string> after = mem_.Files();
    std::string fresh_message;
    int new_files = 0;
    for (const auto& [path, bytes] : after) {
      if (path == "/mem/tovik.msgid") continue;  // the serials' state file, not a message
      auto old = before_.find(path);
      if (old != before_.end()) {
        EXPECT_EQ(bytes, old->second) << path << " changed";
        continue;
      }
      ++new_files;
      EXPECT_EQ(path, kArea + "/5.msg");
      fresh_message = bytes;
    }
    const bool stored = new_files == 1;
    if (stored) {
      // Header, the whole text with its origin line, and the closing NUL.
      ASSERT_GT(fresh_message.size(), 190u);
      EXPECT_EQ(fresh_message.back(), '\0');
      EXPECT_NE(fresh_message.find("Third\r"), std::string::npos);
      EXPECT_NE(fresh_message.find(" * Origin: "), std::string::npos);
    }
    EXPECT_LE(new_files, 1);
    const std::string& log = os_.console;
    EXPECT_EQ(CountOf(log, std::string(kOkText)), stored ? 1 : 0) << log;
    if (fired && !stored) {
      EXPECT_TRUE(log.find("[err]") != std::string::npos ||
                  log.find(std::string(kNotStoredText)) != std::string::npos)
          << log;
    }
    if (!fired) {
      EXPECT_TRUE(stored) << log;
    }
  }

  MemPlatform mem_;
  FaultPlatform faults_{mem_};
  TestPlatform os_{faults_};
  std::map<std::string, std::string> before_;
};

TEST_F(MsgDirFaultTest, EveryCutLeavesTheAreaWholeAndTheLogTrue) {
  struct Case {
    const char* name;
    Fault fault;
  } cases[] = {
      {"any call, EIO", {fault_op::kAll, EIO}},
      {"open, EACCES", {fault_op::kOpen, EACCES}},
      {"open, EMFILE", {fault_op::kOpen, EMFILE}},
      {"read, EIO", {fault_op::kRead, EIO}},
      {"write, ENOSPC", {fault_op::kWrite, ENOSPC}},
      {"short write, ENOSPC", {fault_op::kWrite, ENOSPC, false, true}},
      {"seek, EIO", {fault_op::kSeek, EIO}},
      {"truncate, EIO", {fault_op::kTruncate, EIO}},
      {"close, EIO", {fault_op::kClose, EIO}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    int cuts = testing::ForEachCutPoint(
        faults_, c.fault, [&] { Fresh(); }, [&] { Post(); },
        [&](int k, bool fired) { Check(k, fired); });
    EXPECT_GT(cuts, 0);
  }
}

}  // namespace
}  // namespace tovik

// Postings whose platform calls fail, one call after another, in every format: whatever
// fails, the messages the area held read back as they were, a message is either stored whole
// or not at all (and then no file has changed), and the log says "Ok" only for a stored
// message.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "msgbase/areas.h"
#include "poster/poster.h"
#include "poster/posting.h"
#include "support/mem_platform.h"
#include "testing/cut_points.h"
#include "testing/fault_platform.h"
#include "testing/test_job.h"
#include "testing/test_platform.h"
#include "testing/test_util.h"

namespace tovik {
namespace {

using testing::Fault;
using testing::FaultPlatform;
using testing::TestPlatform;
using ::tovik::MemPlatform;
namespace fault_op = testing::fault_op;

constexpr DateTimeRec kStart{2026, 12, 22, 2, 12, 34, 56, 0};
const std::string kPeerBases = std::string(TOVIK_FIXTURES_DIR) + "/peer-bases/";

// An area that another program wrote: where its files come from and the id we post to.
struct Format {
  const char* name;
  std::string area_id;             // format letter and base path in memory
  std::vector<std::string> files;  // fixture files, relative to kPeerBases
  std::string base_dir;            // where they go in memory
};

const Format kFormats[] = {
    {"msg",
     "M/mem/area",
     {"msg/refmsg/2.msg", "msg/refmsg/3.msg", "msg/refmsg/4.msg"},
     "/mem/area/"},
    {"squish", "S/mem/area/refsq", {"squish/refsq.sqd", "squish/refsq.sqi"}, "/mem/area/"},
    {"jam",
     "J/mem/area/refjam",
     {"jam/refjam.jhr", "jam/refjam.jdx", "jam/refjam.jdt", "jam/refjam.jlr"},
     "/mem/area/"},
};

void PrintTo(const Format& format, std::ostream* out) { *out << format.name; }

struct Message {
  std::string from, to, subject, text;
  friend bool operator==(const Message&, const Message&) = default;
};

int CountOf(const std::string& text, const std::string& piece) {
  int n = 0;
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

class PostingFaultTest : public ::testing::TestWithParam<Format> {
 protected:
  void Fresh() {
    mem_.Clear();
    os_.console.clear();
    os_.SetClock(kStart);
    os_.Serials() = SerialMemory{};  // every run starts afresh
    for (const std::string& file : GetParam().files) {
      const std::string name = file.substr(file.rfind('/') + 1);
      mem_.PutFile(GetParam().base_dir + name, testing::ReadBytes(kPeerBases + file));
    }
    mem_.PutFile("/mem/report.txt", "First line of the report\r\nSecond\r\nThird\r\n");
    before_ = mem_.Files();
  }

  void Post() {
    LogFile log(os_);
    Poster poster(log);
    const std::string& id = GetParam().area_id;
    testing::SetUpTestJob(poster, id.substr(0, 1), id.substr(1), "/mem/report.txt", "REF");
    poster.Settings.MsgIdFile = "/mem/tovik.msgid";
    Posting posting(poster.Log(), *poster.Job, poster.Settings);
    posting.PrepareJob(kAnnounceMessage);
    posting.PostJobFile();
    posting.FinishJob();
  }

  // Every message of the area, read through a platform that does not fail.
  std::vector<Message> ReadArea() {
    TestPlatform clean(mem_);
    std::unique_ptr<MessageArea> base;
    const std::string& id = GetParam().area_id;
    std::vector<Message> out;
    if (!NewArea(clean, base, id) || !base->Open(ParseAreaId(id).Path)) {
      ADD_FAILURE() << "the area does not open";
      return out;
    }
    ::tovik::ReadArea(
        *base, 1,
        [&](const AreaMessage& m) {
          out.push_back(Message{m.From, m.To, m.Subject, m.Text});
          return true;
        },
        [](std::int32_t n, const Status&) {
          ADD_FAILURE() << "message " << n << " does not read";
          return true;
        });
    base->Close();
    return out;
  }

  void Check(int k, bool fired) {
    SCOPED_TRACE("cut at call " + std::to_string(k));
    const std::vector<Message> now = ReadArea();
    ASSERT_GE(now.size(), old_.size());
    for (std::size_t i = 0; i < old_.size(); ++i) EXPECT_EQ(now[i], old_[i]) << "message " << i;
    EXPECT_LE(now.size(), old_.size() + 1);
    const bool stored = now.size() == old_.size() + 1;
    if (stored) {
      const Message& m = now.back();
      EXPECT_EQ(m.from, "Vasily Pupkin");
      EXPECT_NE(m.text.find("Third\r"), std::string::npos);
      EXPECT_NE(m.text.find(" * Origin: "), std::string::npos);
    } else {
      // Nothing stored: every file of the area as it was (the serials' state files apart).
      std::map<std::string, std::string> after = mem_.Files();
      for (const char* state :
           {"/mem/tovik.msgid", "/mem/tovik.msgid.lock", "/mem/tovik.msgid.new"}) {
        after.erase(state);
      }
      EXPECT_EQ(after, before_);
    }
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
  std::vector<Message> old_;
};

TEST_P(PostingFaultTest, EveryCutLeavesTheAreaWholeAndTheLogTrue) {
  Fresh();
  old_ = ReadArea();
  ASSERT_FALSE(old_.empty());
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
      {"disk full from here on", {fault_op::kWrite, ENOSPC, true, true, true}},
      {"seek, EIO", {fault_op::kSeek, EIO}},
      {"truncate, EIO", {fault_op::kTruncate, EIO}},
      {"close, EIO", {fault_op::kClose, EIO}},
      {"lock, EAGAIN", {fault_op::kLock, EAGAIN}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int cuts = testing::ForEachCutPoint(
        faults_, c.fault, [&] { Fresh(); }, [&] { Post(); },
        [&](int k, bool fired) { Check(k, fired); });
    // Truncation and locking are not met on every format's way.
    if (c.fault.ops != fault_op::kTruncate && c.fault.ops != fault_op::kLock) {
      EXPECT_GT(cuts, 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, PostingFaultTest, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovik

// Postings whose power goes off at each of their disk changes in turn, in every format, into
// a new area and into one that another program wrote: whatever the disk keeps of what was not
// synced, the area reads (each message it shows is one of those it held or one of ours,
// whole), the echo-toss log names the area only once all of the posting's messages are on the
// disk, and a posting run again afterwards stores all of its messages.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "msgbase/areas.h"
#include "msgbase/base_files.h"
#include "poster/poster.h"
#include "poster/posting.h"
#include "testing/area_messages.h"
#include "testing/power_cut_platform.h"
#include "testing/test_job.h"
#include "testing/test_platform.h"
#include "testing/test_util.h"

namespace tovik {
namespace {

using testing::CutKeeps;
using testing::PowerCutPlatform;
using testing::TestPlatform;

constexpr DateTimeRec kStart{2026, 12, 22, 2, 12, 34, 56, 0};
const std::string kPeerBases = std::string(TOVIK_FIXTURES_DIR) + "/peer-bases/";
const std::string kEchoToss = "/mem/echotoss.log";
// One line per section: each is longer than the section size.
const std::vector<std::string> kSections = {"First line of the report", "Second line of it",
                                            "Third and last line"};

struct Format {
  const char* name;
  std::string area_id;             // format letter and base path in memory
  std::vector<std::string> files;  // fixture files of the area another program wrote
};

const Format kFormats[] = {
    {"msg", "M/mem/area", {"msg/refmsg/2.msg", "msg/refmsg/3.msg", "msg/refmsg/4.msg"}},
    {"squish", "S/mem/area/refsq", {"squish/refsq.sqd", "squish/refsq.sqi"}},
    {"jam",
     "J/mem/area/refjam",
     {"jam/refjam.jhr", "jam/refjam.jdx", "jam/refjam.jdt", "jam/refjam.jlr"}},
};

void PrintTo(const Format& format, std::ostream* out) { *out << format.name; }

struct Stored {
  std::string subject;
  std::vector<std::string> lines;
  friend bool operator==(const Stored&, const Stored&) = default;
};

class PostingPowerCutTest : public ::testing::TestWithParam<Format> {
 protected:
  // The disk before the posting, all of it synced: the report, and the area another program
  // wrote when `existing`.
  void Fresh(bool existing) {
    disk_.Load(PowerCutPlatform().Save());
    std::string report;
    for (const std::string& line : kSections) report += line + "\r\n";
    disk_.PutFile("/mem/report.txt", report);
    if (existing) {
      for (const std::string& file : GetParam().files) {
        disk_.PutFile("/mem/area/" + file.substr(file.rfind('/') + 1),
                      testing::ReadBytes(kPeerBases + file));
      }
    }
  }

  // One posting of the report in three sections, in batches of batch_ messages; its failure
  // flags.
  std::uint32_t Post() {
    TestPlatform os(disk_);
    os.SetClock(kStart);
    LogFile log(os);
    Poster poster(log);
    const std::string& id = GetParam().area_id;
    testing::SetUpTestJob(poster, id.substr(0, 1), id.substr(1), "/mem/report.txt", "REF");
    poster.Job->SectionSize = 10;
    poster.Settings.EchoTossLog = kEchoToss;
    poster.Settings.MsgIdFile = "/mem/msgid";
    Posting posting(poster.Log(), *poster.Job, poster.Settings);
    posting.BatchMessages = batch_;
    posting.PrepareJob(kAnnounceMessage);
    posting.PostJobFile();
    posting.FinishJob();
    return posting.ErrorFlags();
  }

  // Every message the area shows a reader; *opens false when there is no area to read (no
  // files, or the empty files of a base whose making never reached the disk).
  std::vector<Stored> ReadArea(bool* opens) {
    TestPlatform os(disk_);
    std::vector<Stored> out;
    *opens = testing::ReadAreaAfterCut(os, GetParam().area_id, [&](const AreaMessage& message) {
      Stored m{message.Subject, {}};
      for (const std::string& line : testing::LinesOf(message)) {
        if (!line.empty() && line[0] == '\x01') continue;  // MSGIDs differ from run to run
        m.lines.push_back(line);
      }
      out.push_back(m);
    });
    return out;
  }

  // The messages of an uncut posting, as they read back: the area before it, then ours.
  void Learn(bool existing) {
    bool opens = false;
    Fresh(existing);
    old_ = ReadArea(&opens);
    ASSERT_EQ(Post(), 0u);
    std::vector<Stored> all = ReadArea(&opens);
    ASSERT_EQ(all.size(), old_.size() + kSections.size());
    ours_.assign(all.begin() + static_cast<std::ptrdiff_t>(old_.size()), all.end());
  }

  bool IsOurs(const Stored& m) const {
    for (const Stored& o : ours_) {
      if (o == m) return true;
    }
    return false;
  }

  void Check(int k) {
    SCOPED_TRACE("power cut at change " + std::to_string(k));
    bool opens = false;
    const std::vector<Stored> now = ReadArea(&opens);
    // What the area held is all there, as it was; whatever follows is ours, whole.
    ASSERT_GE(now.size(), opens ? old_.size() : 0);
    for (std::size_t i = 0; i < now.size(); ++i) {
      if (i < old_.size()) {
        EXPECT_EQ(now[i], old_[i]) << "message " << i;
      } else {
        EXPECT_TRUE(IsOurs(now[i])) << "message " << i << ": " << now[i].subject;
      }
    }
    // The tosser is told of the area only once the posting is on the disk.
    std::string tags;
    if (disk_.GetFile(kEchoToss, &tags) && tags.find("REF") != std::string::npos) {
      EXPECT_EQ(now.size(), old_.size() + ours_.size());
    }

    // Run again: every section is stored (those of the cut run may be there besides).
    EXPECT_EQ(Post(), 0u);
    const std::vector<Stored> after = ReadArea(&opens);
    ASSERT_TRUE(opens);
    ASSERT_GE(after.size(), old_.size() + ours_.size());
    const std::vector<Stored> tail(after.end() - static_cast<std::ptrdiff_t>(ours_.size()),
                                   after.end());
    EXPECT_EQ(tail, ours_);
  }

  PowerCutPlatform disk_;
  std::vector<Stored> old_, ours_;
  std::size_t batch_ = kPostBatchMessages;
};

TEST_P(PostingPowerCutTest, EveryCutLeavesAnAreaThatReadsAndARunThatCompletes) {
  const struct {
    CutKeeps keeps;
    const char* name;
    std::uint32_t rounds;
  } policies[] = {{CutKeeps::kSyncedOnly, "synced only", 1},
                  {CutKeeps::kNamesOnly, "names without data", 1},
                  {CutKeeps::kRandom, "random", 16},
                  {CutKeeps::kEverything, "everything", 1}};
  // All three sections in one batch, and in a batch of two and one: a cut between them
  // leaves the first batch stored.
  for (const auto& [existing, batch] : {std::pair{false, kPostBatchMessages},
                                        {true, kPostBatchMessages},
                                        {false, std::size_t{2}},
                                        {true, std::size_t{2}}}) {
    SCOPED_TRACE((existing ? "existing area" : "new area") + std::string(", batch ") +
                 std::to_string(batch));
    batch_ = batch;
    Learn(existing);
    ASSERT_EQ(ours_.size(), kSections.size());
    for (const auto& policy : policies) {
      for (std::uint32_t round = 0; round < policy.rounds; ++round) {
        SCOPED_TRACE(std::string(policy.name) + ", round " + std::to_string(round));
        const int cuts = testing::ForEachPowerCut(
            disk_, policy.keeps, [&] { Fresh(existing); }, [&] { Post(); },
            [&](int k) { Check(k); }, round);
        EXPECT_GT(cuts, 10);
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, PostingPowerCutTest, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovik

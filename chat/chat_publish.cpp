#include "chat/chat_publish.h"

#include <cstring>

#include "chat/chat_journal.h"
#include "msgbase/areas.h"
#include "msgbase/message_area.h"
#include "poster/poster.h"
#include "poster/posting.h"
#include "support/address_text.h"
#include "support/log_file.h"
#include "support/text.h"

namespace tovik {

namespace {

constexpr const char* kLegWords[2] = {"first", "second"};

// True when the area `area_id` holds a message with the MSGID `msgid`: one that a run
// stored before it could record it. Read only; a base that does not open holds none.
bool AreaHolds(Platform& os, const std::string& area_id, const std::string& msgid) {
  std::unique_ptr<MessageArea> base;
  if (!OpenAreaToRead(os, base, area_id)) {
    DisposeArea(base);
    return false;
  }
  bool found = false;
  ReadArea(
      *base, 1,
      [&](const AreaMessage& message) {
        found = MsgidOfText(message.Text) == msgid;
        return !found;
      },
      [](std::int32_t, const Status&) { return true; });
  CloseArea(base);
  return found;
}

class ChatPoster {
 public:
  ChatPoster(Poster& poster, const ChatConfig& config, const ChatInfo& chat)
      : poster_(poster),
        log_(poster.Log()),
        journal_(config.Journal),
        chat_(chat),
        posting_(poster.Log(), *poster.Job, poster.Settings) {
    if (journal_ != nullptr) {
      posting_.BeforeStore = [this](std::string_view msgid) { return Begin(msgid); };
    }
  }

  // Stores the message of `leg` as the job stands, unless it is stored already. True when
  // it is in the area and nothing else failed.
  bool Post(ChatLeg leg) {
    leg_ = leg;
    if (journal_ != nullptr && journal_->Stored(chat_, leg)) return true;  // an earlier run's
    if (journal_ != nullptr) {
      // A run that stopped between storing the message and saying so: the area tells.
      const std::string msgid = journal_->Posting(chat_, leg);
      const PostJob& job = *poster_.Job;
      if (!msgid.empty() && AreaHolds(log_.Os(), job.BaseType + job.BasePath, msgid)) {
        log_.LogLine(CutText("Stored before: the " + std::string(Which()) + " message of " +
                             ChatName(chat_) + " (" + msgid + ")"));
        return Record(journal_->MarkStored(chat_, leg));
      }
    }
    const int errors = log_.ErrorCount();
    posting_.PrepareJob(kAnnounceMessage);
    posting_.PostJobFile();
    posting_.FinishJob();
    bool ok = posting_.ErrorFlags() == 0;
    // Once stored, the message is never posted again, whatever failed after it (the
    // echo-toss log): the journal says so before anything else happens. A message that may
    // not be on the disk is left to the next run, which looks for its MSGID.
    if (journal_ != nullptr && posting_.StoredCount() > 0 &&
        (posting_.ErrorFlags() & kJobNotOnDisk) == 0) {
      ok = Record(journal_->MarkStored(chat_, leg)) && ok;
    }
    if (!ok && log_.ErrorCount() == errors) {
      log_.LogError(CutText("The " + std::string(Which()) + " message of the chat " +
                            ChatName(chat_) + " was not stored"));
    }
    return ok;
  }

 private:
  const char* Which() const { return kLegWords[static_cast<int>(leg_)]; }

  // The MSGID the message will carry is on the disk before the message is.
  bool Begin(std::string_view msgid) { return Record(journal_->BeginPosting(chat_, leg_, msgid)); }

  bool Record(int rc) {
    if (rc == 0) return true;
    log_.LogError(CutText("Cannot record the chat " + ChatName(chat_) + " in " + journal_->Path() +
                          ": " + std::strerror(rc)));
    return false;
  }

  Poster& poster_;
  LogFile& log_;
  ChatJournal* journal_;
  const ChatInfo& chat_;
  Posting posting_;
  ChatLeg leg_ = ChatLeg::kTo;
};

}  // namespace

std::string ChatName(const ChatInfo& chat) {
  return CutText(chat.Date + " " + chat.Time + ", " + chat.Sysop + " (" + chat.Address + ")");
}

bool PublishChat(Poster& poster, const ChatConfig& config, const ChatInfo& chat,
                 std::string_view report_file) {
  PostJob& job = *poster.Job;
  if (config.TextOnly) return false;
  FidoAddress theirs;
  FidoAddress ours;
  ParseFidoAddress(chat.Address, theirs);
  ParseFidoAddress(OurAddressFor(config, chat.Address), ours);

  ChatPoster post(poster, config, chat);
  job.Subject = config.Subject;
  job.FileName = std::string(report_file);
  job.ToName = chat.Sysop;
  job.FromName = config.OurName;
  job.ToAddr = theirs;
  job.FromAddr = ours;
  // The second post is made whatever became of the first: the other side gets its copy.
  bool stored = post.Post(ChatLeg::kTo);

  job.ToName = config.OurName;
  job.FromName = chat.Sysop;
  job.ToAddr = ours;
  job.FromAddr = theirs;
  stored = post.Post(ChatLeg::kBack) && stored;
  return stored;
}

std::string OurAddressFor(const ChatConfig& config, std::string_view chat_address) {
  if (config.SelfList.empty()) return {};
  LongAddress chat;
  TextToLongAddress(chat_address, chat);
  for (const LongAddress& own : config.SelfList) {
    if (own.Zone == chat.Zone) return LongAddressToText(own);
  }
  return LongAddressToText(config.SelfList.front());
}

}  // namespace tovik

#include "chat/chat_publish.h"

#include <cstring>

#include "chat/chat_journal.h"
#include "poster/poster.h"
#include "poster/posting.h"
#include "support/address_text.h"
#include "support/log_file.h"
#include "support/text.h"

namespace tovik {

namespace {

// One posting of the job as it stands; the poster logs whatever goes wrong. True when the
// message was stored.
bool PostOnce(Posting& posting, LogFile& log, const ChatInfo& chat, const char* which) {
  const int errors = log.ErrorCount();
  posting.PrepareJob(kAnnounceMessage);
  posting.PostJobFile();
  posting.FinishJob();
  if (posting.ErrorFlags() == 0) return true;
  if (log.ErrorCount() == errors) {
    log.LogError(CutText("The " + std::string(which) + " message of the chat " + ChatName(chat) +
                         " was not stored"));
  }
  return false;
}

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

  Posting posting(poster.Log(), job, poster.Settings);
  job.Subject = config.Subject;
  job.FileName = std::string(report_file);
  job.ToName = chat.Sysop;
  job.FromName = config.OurName;
  job.ToAddr = theirs;
  job.FromAddr = ours;
  // The second post is made whatever became of the first: the other side gets its copy.
  bool stored = PostOnce(posting, poster.Log(), chat, "first");

  job.ToName = config.OurName;
  job.FromName = chat.Sysop;
  job.ToAddr = ours;
  job.FromAddr = theirs;
  stored = PostOnce(posting, poster.Log(), chat, "second") && stored;

  if (stored && config.Journal != nullptr) {
    int rc = config.Journal->Add(chat);
    if (rc != 0) {
      // Posted, but the next run will not know: it would post the chat again.
      poster.Log().LogError(CutText("Cannot record the chat " + ChatName(chat) + " in " +
                                    config.Journal->Path() + ": " + std::strerror(rc)));
    }
  }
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

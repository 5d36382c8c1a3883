#include "chat/chat_publish.h"

#include "poster/poster.h"
#include "poster/posting.h"
#include "support/address_text.h"

namespace tovik {

namespace {

// One posting of the job as it stands; the poster logs whatever goes wrong.
void PostOnce(Posting& posting) {
  posting.PrepareJob(kAnnounceMessage);
  posting.PostJobFile();
  posting.FinishJob();
}

}  // namespace

void PublishChat(Poster& poster, const ChatConfig& config, const ChatInfo& chat,
                 std::string_view report_file) {
  PostJob& job = *poster.Job;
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
  PostOnce(posting);

  job.ToName = config.OurName;
  job.FromName = chat.Sysop;
  job.ToAddr = ours;
  job.FromAddr = theirs;
  PostOnce(posting);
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

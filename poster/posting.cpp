#include "poster/posting.h"

#include <bit>

#include "msgbase/message_text.h"
#include "msgbase/stream.h"
#include "poster/poster.h"
#include "poster/sections.h"
#include "support/address_text.h"
#include "support/text.h"

namespace tovik {

namespace {

constexpr char kEndOfFileByte = 0x1A;

std::string Bracketed(const FidoAddress& address) { return " [" + AddressToText(address) + "]"; }

// True when the file's text ends with a line end (or there is no text), so that an appended
// line starts on a line of its own. A closing 0x1A is not part of the text.
bool EndsWithLineEnd(Platform& os, const std::string& name) {
  BinaryFile file(os);
  if (file.Open(name, FileAccess::kRead) != io::kOk) return true;
  std::int64_t size = 0;
  char tail[2] = {'\n', '\n'};
  std::size_t done = 0;
  if (file.Size(&size) == io::kOk && size > 0) {
    std::int64_t take = size < 2 ? size : 2;
    if (file.Seek(size - take, 0) != io::kOk ||
        file.Read(tail + 2 - take, static_cast<std::size_t>(take), &done) != io::kOk) {
      done = 0;
    }
  }
  file.Close();
  if (done == 0) return true;
  char last = tail[1] == kEndOfFileByte ? tail[0] : tail[1];
  return last == '\n';
}

}  // namespace

void ParseFidoAddress(std::string_view text, FidoAddress& address) {
  LongAddress wide;
  TextToLongAddress(text, wide);
  auto low16 = [](std::int32_t v) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF));
  };
  address.Zone = low16(wide.Zone);
  address.Net = low16(wide.Net);
  address.Node = low16(wide.Node);
  address.Point = low16(wide.Point);
}

void RecordJobFailure(Poster& poster, std::uint32_t bit) {
  // The flag word is a set: a failure met twice (the file is checked in two steps) must not
  // carry into the next bit.
  if (bit == 0 || (poster.ErrorFlags & bit) != 0) return;
  AddFlagBit(poster.ErrorFlags, std::countr_zero(bit) + 1);
}

Posting::~Posting() {
  if (CurrentBase) CloseArea(CurrentBase);
}

void Posting::PrepareJob(int announce) {
  Poster& p = poster_;
  const PostJob& job = *p.Job;
  p.ErrorFlags = 0;
  stored_ = 0;
  if (!FileFound(p.Os(), job.FileName)) Fail(kJobFileMissing);
  if (CurrentBase) CloseArea(CurrentBase);  // an earlier job that was never finished
  // The area is opened even when the file is missing, so that FinishJob has it to close.
  // An empty path means the area was not found: no base is opened under the bare format
  // letter, which would put the base files into the current directory.
  if (job.BasePath.empty() || !OpenOrCreateArea(p.Os(), CurrentBase, job.BaseType + job.BasePath)) {
    Fail(kJobAreaFailed);
  }
  if (p.ErrorFlags != 0) return;

  p.SectionNo = 0;
  if (!WorkOutSections()) return;

  switch (announce) {
    case kAnnounceFile: {
      std::string line = " -> Putting " + job.FileName + " into " + job.AreaTag;
      if (!job.AreaDescription.empty()) line += " [" + job.AreaDescription + "]";
      p.LogLine(CutText(line));
      p.LogLine(CutText("    From " + job.FromName + Bracketed(job.FromAddr)));
      break;
    }
    case kAnnounceMessage:
      p.LogLine(CutText("Area: " + job.AreaTag));
      p.LogLine(CutText("From: " + job.FromName + Bracketed(job.FromAddr)));
      p.LogLine(CutText("  To: " + job.ToName + Bracketed(job.ToAddr)));
      p.LogLine(CutText("Subj: " + job.Subject));
      break;
    default:
      break;
  }
  ApplyMarkerControlForm(p);
}

bool Posting::WorkOutSections() {
  SectionPlan plan;
  const bool read =
      PlanSections(poster_.Os(), poster_.Job->FileName, poster_.Job->SectionSize, plan);
  poster_.SectionCount = plan.count;
  CutLimit = plan.cut_limit;
  // A file that cannot be read through is not posted in part: the job stops here, as it
  // does for a file that cannot be opened.
  if (!read) Fail(kJobFileMissing);
  return read;
}

void Posting::PostJobFile() {
  Poster& p = poster_;
  TextFile file(p.Os(), p.Job->FileName);
  if (file.Reset() != io::kOk) Fail(kJobFileMissing);
  if (p.ErrorFlags != 0 || !CurrentBase) {
    file.Close();
    return;
  }
  while (!file.Eof()) {
    ++p.SectionNo;
    StartMessage();
    if (p.ErrorFlags != 0) break;
    if (p.SectionCount == 1) {
      p.LogStart(kTryingText);
    } else {
      CurrentBase->SetSubject(NumberedSubject(p.SectionNo, p.SectionCount, p.Job->Subject));
      p.LogStart(SectionLogStart(p.SectionNo, p.SectionCount));
    }
    std::string_view line;
    while (file.NextLine(line)) {
      LastBodyLine.assign(line);
      CountSectionLine(p.SectionBytes, line.size());
      CurrentBase->WriteTextLine(line);
      if (SectionIsFull(p.SectionBytes, CutLimit)) break;
    }
    // A failed read looks like the end of the file to NextLine and Eof.
    if (file.ReadFailed()) {
      // Half a report is not posted: the message is dropped before it is stored.
      Fail(kJobFileMissing);
      CurrentBase->CloseMsg();
      p.LogFinish(CutText("  - Error reading " + p.Job->FileName));
      break;
    }
    FinishMessage();
    if (p.ErrorFlags != 0) break;
  }
  // A file that fails at its first read is no empty file: nothing is recorded for it.
  if (file.ReadFailed()) Fail(kJobFileMissing);
  file.Close();
  if (p.ErrorFlags == 0) RecordEchoToss();
}

void Posting::StartMessage() {
  Poster& p = poster_;
  const PostJob& job = *p.Job;
  if (!CurrentBase || !CurrentBase->StartNewMsg()) {
    Fail(kJobMsgNotBegun);
    return;
  }
  MessageBase& base = *CurrentBase;
  if (std::uint32_t flag = AreaFlagFromLetter(job.AreaKind); flag != 0) {
    base.SetAreaFlag(flag, true);
  }
  p.SectionBytes = 0;
  base.SetOrigAddr(job.FromAddr, true);
  base.SetDestAddr(job.ToAddr);
  base.SetFrom(job.FromName);
  base.SetTo(job.ToName);
  base.SetSubject(job.Subject);
  DateTimeRec now;
  GetNow(base.Os(), now);
  base.SetDateWritten(now);
  base.SetDateArrived(now);
  base.SetAttr(kMsgLocal, true);
  if (p.JobFlagsAct) {
    for (std::uint32_t bit = 1; bit <= 0x8000; bit <<= 1) {
      if ((job.Attributes & bit) != 0) base.SetAttr(bit, true);
    }
  }
  base.WriteTextLine(kPidLine);
  if (p.UseHintLine) base.WriteTextLine(p.HintLine);
  if (p.UseSectionLine) {
    base.WriteTextLine(FormatSectionLine(p.SectionLine, p.SectionNo, p.SectionCount, job.FileName));
  }
  if (p.UseChrsLine) base.WriteTextLine(kChrsLine);
}

void Posting::FinishMessage() {
  Poster& p = poster_;
  const PostJob& job = *p.Job;
  MessageBase& base = *CurrentBase;
  if (LastBodyLine.compare(0, 3, "...") != 0) base.WriteTextLine("");
  base.WriteTextLine(CutText("--- " + job.TearLine));
  base.WriteTextLine(OriginLine(job.FromAddr, job.Origin, kMaxTextLength));
  bool stored = base.WriteMsg();
  if (!stored) Fail(kJobMsgNotStored);
  // The log line begun for the message is always ended, with "Ok" only for a stored and
  // closed message, so that no later entry runs on from it.
  if (!base.CloseMsg()) {
    Fail(kJobMsgNotClosed);
    p.LogFinish(stored ? kNotClosedText : kNotStoredText);
    return;
  }
  if (stored) ++stored_;
  p.LogFinish(stored ? kOkText : kNotStoredText);
}

void Posting::FinishJob() {
  Poster& p = poster_;
  // Failures that stopped the job leave no other trace in the log; an unattended run must
  // still say that nothing, or only part of the file, was posted.
  const PostJob& job = *p.Job;
  if (p.ErrorFlags != 0 && stored_ > 0) {
    // Part of a file went out: say how much, so the rest can be posted by hand.
    p.LogError(CutText("Posting into " + job.AreaTag + " stopped after " + NumToText(stored_) +
                       " of " + NumToText(p.SectionCount) + " sections of " + job.FileName));
  } else if ((p.ErrorFlags & kJobFileMissing) != 0) {
    p.LogError(CutText("Nothing posted into " + job.AreaTag + ": file " + job.FileName +
                       " cannot be read"));
  } else if ((p.ErrorFlags & kJobAreaFailed) != 0 && job.BasePath.empty()) {
    // The reason reached only the console, when the configuration was read: a cron run
    // keeps just the log.
    const std::string& config = !p.HptConfig.empty()      ? p.HptConfig
                                : !p.SquishConfig.empty() ? p.SquishConfig
                                                          : p.TerminateConfig;
    p.LogError(CutText("Nothing posted: area " + job.AreaTag +
                       (config.empty() ? " not found: no tosser configuration is named "
                                         "(HPTPATH, SQUISH or TERMINATE)"
                                       : " not found in " + config)));
  } else if ((p.ErrorFlags & kJobAreaFailed) != 0) {
    p.LogError(CutText("Nothing posted: area " + job.AreaTag + " (" + job.BaseType + job.BasePath +
                       ") cannot be opened or created"));
  } else if ((p.ErrorFlags & kJobMsgNotBegun) != 0) {
    p.LogError(CutText("Nothing posted: no new message can be begun in " + job.AreaTag));
  }
  if (!CloseArea(CurrentBase)) Fail(kJobAreaNotClosed);
  CurrentBase.reset();
}

void Posting::RecordEchoToss() {
  Poster& p = poster_;
  const std::string& path = p.EchoTossLog;
  if (path.empty()) return;
  const std::string tag = UpStr(p.Job->AreaTag);

  TextFile log(p.Os(), path);
  // Whether the log could be read or was made here; when neither, and it cannot be appended
  // to either, the poster cannot get at it at all.
  bool got_at = log.Reset() == io::kOk;
  if (got_at) {
    std::string line;
    while (!log.Eof()) {
      // A read error leaves it open whether the tag is listed: it is added once more then,
      // since a missing tag would keep the new messages at the station.
      if (log.ReadLn(line) != io::kOk) break;
      if (UpStr(line) == tag) {
        log.Close();
        return;
      }
    }
    log.Close();
  } else {
    // Only a log that is not there is created; one that exists but cannot be read is
    // appended to, never emptied.
    bool exists = false;
    BinaryFile fresh(p.Os());
    int rc = fresh.CreateNew(path, &exists);
    fresh.Close();
    if (rc != io::kOk && !exists) {
      p.LogError(CutText("Unable to open and create " + path));
      return;
    }
    got_at = rc == io::kOk;
  }

  bool separate = !EndsWithLineEnd(p.Os(), path);
  int rc = log.Append();
  if (rc == io::kOk && separate) rc = log.WriteLn("");
  if (rc == io::kOk) rc = log.WriteLn(p.Job->AreaTag);
  int close_rc = log.Close();
  if (rc == io::kOk) rc = close_rc;
  if (rc == io::kOk) return;
  p.LogError(CutText((got_at ? "Unable to write " : "Unable to open and create ") + path));
}

}  // namespace tovik

#include "poster/posting.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "msgbase/attributes.h"
#include "msgbase/base_formats.h"
#include "msgbase/message_text.h"
#include "msgbase/msgid_serial.h"
#include "msgbase/stream.h"
#include "poster/poster.h"
#include "poster/sections.h"
#include "poster/serial_places.h"
#include "support/address_text.h"
#include "support/charsets.h"
#include "support/log_file.h"
#include "support/own_file.h"
#include "support/paths.h"
#include "support/text.h"
#include "support/write_probe.h"

namespace tovik {

namespace {

// The control lines that address a message, which the base writes from the job: in a posted
// file they would route the message past its header (tossers take netmail's zones and points
// from them), so the file's own stay as text, with "@" for their 0x01. Its other control lines
// are kept as they stand.
bool SaysWhereTo(std::string_view line) {
  for (std::string_view kludge : {kIntlPrefix, kFmptPrefix, kToptPrefix, kMsgidPrefix}) {
    if (line.starts_with(kludge) &&
        (line.size() == kludge.size() || line[kludge.size()] == ' ' || kludge.back() == ':')) {
      return true;
    }
  }
  return false;
}

std::string Bracketed(const FidoAddress& address) { return " [" + AddressToText(address) + "]"; }

// True when the file ends with a line end (or is empty), so that an appended line starts on
// a line of its own. A closing 0x1A that another program left stays where it is: the tag goes
// on the line after it, so that a tosser that takes the byte for text still reads the tag.
bool EndsWithLineEnd(Platform& os, const std::string& name) {
  BinaryFile file(os);
  if (!file.Open(name, FileAccess::kRead)) return true;
  std::int64_t size = 0;
  char tail[2] = {'\n', '\n'};
  std::size_t done = 0;
  if (file.Size(&size) && size > 0) {
    std::int64_t take = size < 2 ? size : 2;
    if (!file.Seek(size - take, 0) ||
        !file.Read(tail + 2 - take, static_cast<std::size_t>(take), &done)) {
      done = 0;
    }
  }
  file.Close();
  if (done == 0) return true;
  return tail[1] == '\n';
}

// Whether `text` holds bytes above 127 (*high) and a NUL (*nul). Most texts are plain ASCII,
// and the test is made on many bytes at a time (their order is of no matter to it), the last
// piece overlapping the ones before.
void ScanBytes(std::string_view text, bool* high_out, bool* nul_out) {
  bool high = false;
  bool nul = false;
  const std::size_t size = text.size();
  const char* p = text.data();
#if defined(__SSE2__)
  if (size >= 16) {
    // The bytes or-ed together, for the high bit, and their least, for a NUL.
    const __m128i zero = _mm_setzero_si128();
    __m128i any = zero;
    __m128i least = _mm_set1_epi8(-1);
    auto take = [&](const char* at) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      any = _mm_or_si128(any, v);
      least = _mm_min_epu8(least, v);
    };
    std::size_t i = 0;
    // Four pieces a round while there are, which the processor takes side by side.
    for (; i + 64 <= size; i += 64) {
      take(p + i);
      take(p + i + 16);
      take(p + i + 32);
      take(p + i + 48);
    }
    for (; i + 16 <= size; i += 16) take(p + i);
    take(p + size - 16);
    high = _mm_movemask_epi8(any) != 0;
    nul = _mm_movemask_epi8(_mm_cmpeq_epi8(least, zero)) != 0;
  } else
#endif
  {
    constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
    std::uint64_t any = 0;
    std::uint64_t zero = 0;
    if (size >= 8) {
      std::uint64_t word;
      for (std::size_t i = 0; i + 8 <= size; i += 8) {
        std::memcpy(&word, p + i, 8);
        any |= word;
        zero |= (word - kOnes) & ~word;
      }
      std::memcpy(&word, p + size - 8, 8);
      any |= word;
      zero |= (word - kOnes) & ~word;
    } else {
      for (char c : text) {
        any |= static_cast<unsigned char>(c);
        zero |= c == '\0' ? kHighs : 0;
      }
    }
    high = (any & kHighs) != 0;
    nul = (zero & kHighs) != 0;
  }
  *high_out = high;
  *nul_out = nul;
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

void RecordJobFailure(std::uint32_t& flags, std::uint32_t bit) {
  // The flag word is a set: a failure met twice (the file is checked in two steps) stays one
  // bit.
  flags |= bit;
}

Platform& Posting::Os() const { return log_.Os(); }

Posting::~Posting() {
  if (CurrentBase) CloseArea(CurrentBase);
}

void Posting::PrepareJob(int announce) {
  error_flags_ = 0;
  store_errno_ = 0;
  stored_ = 0;
  utf8_lines_ = 0;
  other_lines_ = 0;
  std::int32_t file_size = 0;
  if (!FileFound(Os(), job_.FileName, &file_size)) Fail(kJobFileMissing);
  if (CurrentBase) CloseArea(CurrentBase);  // an earlier job that was never finished
  // The serials of the job's messages are taken first: where none can be had, the area is
  // not even made.
  section_no_ = 0;
  if (error_flags_ == 0 && WorkOutSections(file_size)) {
    SetUpSerials(Os(), settings_);
    if (!ReserveSerials(Os(), static_cast<std::uint32_t>(section_count_))) {
      FailSerials();
      return;
    }
  }
  // The area is opened even when the file is missing, so that FinishJob has it to close.
  // An empty path means the area was not found: no base is opened under the bare format
  // letter, which would put the base files into the current directory.
  if (job_.BasePath.empty() ||
      !OpenOrCreateArea(Os(), CurrentBase, job_.BaseType + job_.BasePath)) {
    Fail(kJobAreaFailed);
  }
  if (error_flags_ != 0) return;
  // Every message of the job ends with the same two lines.
  tear_line_ = CutText("--- " + job_.TearLine);
  origin_line_ = OriginLine(job_.FromAddr, job_.Origin, kMaxTextLength);

  switch (announce) {
    case kAnnounceFile: {
      std::string line = " -> Putting " + job_.FileName + " into " + job_.AreaTag;
      if (!job_.AreaDescription.empty()) line += " [" + job_.AreaDescription + "]";
      log_.LogLine(CutText(line));
      log_.LogLine(CutText("    From " + job_.FromName + Bracketed(job_.FromAddr)));
      break;
    }
    case kAnnounceMessage:
      log_.LogLine(CutText("Area: " + job_.AreaTag));
      log_.LogLine(CutText("From: " + job_.FromName + Bracketed(job_.FromAddr)));
      log_.LogLine(CutText("  To: " + job_.ToName + Bracketed(job_.ToAddr)));
      log_.LogLine(CutText("Subj: " + job_.Subject));
      break;
    default:
      break;
  }
  ApplyMarkerControlForm(settings_);
}

std::size_t Posting::LineLimit() const {
  // A UTF-8 line is cut once it is CP866: up to 4 bytes make one character.
  return settings_.InputCharset == Charset::kUtf8 ? 4 * kMaxTextLength : kMaxTextLength;
}

bool Posting::WorkOutSections(std::int32_t file_size) {
  SectionPlan plan;
  const bool read =
      PlanSectionsOfSize(Os(), job_.FileName, file_size, job_.SectionSize, plan, LineLimit());
  section_count_ = plan.count;
  CutLimit = plan.cut_limit;
  // A file that cannot be read through is not posted in part: the job stops here, as it
  // does for a file that cannot be opened.
  if (!read) Fail(kJobFileMissing);
  return read;
}

void Posting::PostJobFile() {
  TextFile file(Os());
  if (!file.OpenToRead(job_.FileName)) Fail(kJobFileMissing);
  file.SetLineLimit(LineLimit());
  if (error_flags_ != 0 || !CurrentBase) {
    file.Close();
    return;
  }
  // A hook that must see each message before it is stored wants it stored at once.
  holding_ = !BeforeStore;
  CurrentBase->HoldWrites(holding_);
  while (!file.Eof()) {
    ++section_no_;
    StartMessage();
    if (error_flags_ != 0) break;
    // The subject's and the entry's storage is kept from the message before.
    if (section_count_ == 1) {
      entry_.assign(kTryingText);
    } else {
      SetNumberedSubject(message_.Subject, section_no_, section_count_, job_.Subject);
      SetSectionLogStart(entry_, section_no_, section_count_);
    }
    BeginEntry();
    // A CP866 file's lines go into the message as the file has them, most of them straight
    // from the file's buffer; what they hold is looked at once the section is read.
    const bool cp866 = settings_.InputCharset == Charset::kCp866;
    const std::size_t body_from = message_.Text.size();
    bool high = false;
    bool nul = false;
    std::string_view line;
    for (;;) {
      if (cp866 && TakePlainLines(file, &high, &nul)) break;
      if (!file.NextLine(line)) break;
      // The cut counts the file's own bytes, as the section plan did.
      CountSectionLine(section_bytes_, line.size());
      std::string_view text = line;
      if (!cp866) {
        converted_ = CutText(ToCp866(line, settings_.InputCharset));
        text = converted_;
      }
      if (!text.empty() && text.front() == kControlMark && SaysWhereTo(text)) {
        if (text.data() != converted_.data()) converted_.assign(text);
        converted_.front() = '@';
        text = converted_;
      }
      last_line_dots_ = text.starts_with("...");
      if (cp866) {
        bool line_high = false;
        bool line_nul = false;
        ScanBytes(text, &line_high, &line_nul);
        high = high || line_high;
        nul = nul || line_nul;
        AddTextLineWithoutNul(message_.Text, text);
      } else {
        AddTextLine(message_.Text, text);
      }
      if (SectionIsFull(section_bytes_, CutLimit)) break;
    }
    if (cp866) NoteCharset(body_from, high, nul);
    // A failed read looks like the end of the file to NextLine and Eof.
    if (file.ReadFailed()) {
      // Half a report is not posted: the message is dropped before it is stored.
      Fail(kJobFileMissing);
      EndEntry(CutText("  - Error reading " + job_.FileName));
      break;
    }
    FinishMessage();
    if (error_flags_ != 0) break;
  }
  // A file that fails at its first read is no empty file: nothing is recorded for it.
  if (file.ReadFailed()) Fail(kJobFileMissing);
  file.Close();
  // Nothing stored is nothing for the tosser to send: the area is not recorded.
  if (error_flags_ == 0 && section_no_ == 0) Fail(kJobFileEmpty);
  if (settings_.InputCharset == Charset::kCp866 && utf8_lines_ > 0 && other_lines_ == 0) {
    log_.LogLine(CutText("Warning: " + job_.FileName +
                         " reads as UTF-8 but is posted as CP866 (see CHARSET, --charset)"));
  }
  // Whatever was stored is on the disk before anything records it as done: the echo-toss
  // tag here, and what the caller records once the posting returns. One wait for each batch;
  // the base orders its writes meanwhile so that a cut leaves it readable.
  CommitBatch();
  if (stored_ > 0 && (error_flags_ & kJobNotOnDisk) == 0 && !CurrentBase->Commit()) {
    FailNotOnDisk();
  }
  if (error_flags_ == 0) RecordEchoToss();
}

bool Posting::TakePlainLines(TextFile& file, bool* high, bool* nul) {
  // The count saturates (CountSectionLine): a section of the largest size is never full.
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  const std::int64_t limit =
      CutLimit <= 0 || CutLimit == kMax ? std::numeric_limits<std::int64_t>::max() : CutLimit;
  std::string& text = message_.Text;
  std::int64_t bytes = section_bytes_;
  std::size_t last = 0;
  // Lines that address the message are changed on their way in: they go one by one.
  if (file.AppendPlainLines(text, limit, &bytes, kControlMark, high, nul, &last) == 0) {
    return false;
  }
  section_bytes_ = static_cast<std::int32_t>(std::min<std::int64_t>(bytes, kMax));
  last_line_dots_ = std::string_view(text).substr(last).starts_with("...");
  return SectionIsFull(section_bytes_, CutLimit);
}

void Posting::NoteCharset(std::size_t from, bool high, bool nul) {
  std::string& text = message_.Text;
  if (!high && !nul) return;
  // Each line with bytes above 127 is counted; with a NUL in the section, each line is cut
  // at its first, as a base keeps it. Lines hold no CR of their own.
  std::size_t kept = from;
  for (std::size_t at = from; at < text.size();) {
    const std::size_t end = text.find(kLineEnd, at);
    const std::string_view line(text.data() + at, end - at);
    if (high) {
      bool line_high = false;
      bool line_nul = false;
      ScanBytes(line, &line_high, &line_nul);
      if (line_high) ++(LooksLikeUtf8(line) ? utf8_lines_ : other_lines_);
    }
    if (nul) {
      const std::size_t take = std::min(line.find('\0'), line.size());
      std::memmove(text.data() + kept, line.data(), take);
      kept += take;
      text[kept++] = kLineEnd;
    }
    at = end + 1;
  }
  if (nul) text.resize(kept);
}

void Posting::StartMessage() {
  if (!CurrentBase) {
    Fail(kJobMsgNotBegun);
    return;
  }
  if (std::uint32_t flag = AreaFlagFromLetter(job_.AreaKind); flag != 0) {
    CurrentBase->SetKind(flag);
  }
  section_bytes_ = 0;
  const std::string serial = NewSerialText(Os());
  if (!Os().Serials().error.empty()) {
    // More messages than were reserved for, and the state failed since.
    FailSerials();
    return;
  }
  // The text's storage is kept from the message before: it is about the same size.
  message_.Number = 0;
  message_.Text.clear();
  message_.Orig = job_.FromAddr;
  message_.Dest = job_.ToAddr;
  message_.From = job_.FromName;
  message_.To = job_.ToName;
  message_.Subject = job_.Subject;
  message_.Written = Os().Now();
  message_.Arrived = message_.Written;
  message_.Attributes = kMsgLocal;
  if (settings_.JobFlagsAct) message_.Attributes |= job_.Attributes & 0xFFFF;
  std::string& text = message_.Text;
  AddMsgidLine(text, from_text_.Of(job_.FromAddr), serial);
  AddTextLine(text, kPidLine);
  if (settings_.UseHintLine) AddTextLine(text, settings_.HintLine);
  if (settings_.UseSectionLine) {
    AddTextLine(
        text, FormatSectionLine(settings_.SectionLine, section_no_, section_count_, job_.FileName));
  }
  if (settings_.UseChrsLine) AddTextLine(text, kChrsLine);
}

void Posting::BeginEntry() {
  if (!holding_) log_.LogStart(entry_);
}

void Posting::EndEntry(std::string_view text) {
  if (holding_) {
    CommitBatch();
    log_.LogStart(entry_);
  }
  log_.LogFinish(text);
}

void Posting::CommitBatch() {
  if (held_count_ == 0) return;
  // A base that wrote its messages at once keeps them when the wait fails; one that held
  // them back keeps those that reached the disk, and has taken the others back.
  const std::size_t count = held_count_;
  const bool held = CurrentBase->HeldBytes() > 0;
  const bool ok = CurrentBase->Commit();
  std::size_t kept = count;
  if (!ok && held) kept = static_cast<std::size_t>(std::max(CurrentBase->KeptOfHeld(), 0));
  log_.HoldFlush = true;
  for (std::size_t i = 0; i < count; ++i) {
    log_.LogStart(held_entries_[i]);
    log_.LogFinish(i < kept ? kOkText : kNotStoredText);
  }
  log_.ReleaseFlush();
  held_count_ = 0;
  stored_ += static_cast<std::int32_t>(kept);
  if (kept < count) Fail(kJobMsgNotStored);
  if (!ok) FailNotOnDisk();
}

void Posting::FailNotOnDisk() {
  Fail(kJobNotOnDisk);
  log_.LogError(CutText("Unable to write " + job_.AreaTag + " (" + job_.BaseType + job_.BasePath +
                        ") to the disk"));
}

void Posting::FailSerials() {
  CommitBatch();
  Fail(kJobSerialsFailed);
  // When part of the file went out, FinishJob says how much.
  const std::string& why = Os().Serials().error;
  log_.LogError(CutText(stored_ == 0 ? "Nothing posted into " + job_.AreaTag + ": " + why : why));
}

void Posting::FinishMessage() {
  std::string& text = message_.Text;
  if (!last_line_dots_) AddTextLine(text, "");
  AddTextLine(text, tear_line_);
  AddTextLine(text, origin_line_);
  if (BeforeStore) {
    if (!BeforeStore(MsgidOfText(text))) {
      Fail(kJobMsgNotStored);
      EndEntry(kNotStoredText);
      return;
    }
  }
  const Appended appended = CurrentBase->Append(message_);
  if (appended == Appended::kNotBegun) {
    Fail(kJobMsgNotBegun);
    // A log line begun at once is ended; a held one was never written.
    if (!holding_) log_.LogFinish(kNotStoredText);
    return;
  }
  const bool stored = appended != Appended::kNotStored;
  if (!stored) Fail(kJobMsgNotStored);
  // The log line begun for the message is always ended, with "Ok" only for a stored and
  // closed message, so that no later entry runs on from it.
  if (appended == Appended::kNotClosed) {
    Fail(kJobMsgNotClosed);
    EndEntry(kNotClosedText);
    return;
  }
  if (!stored || !holding_) {
    if (stored) ++stored_;
    EndEntry(stored ? kOkText : kNotStoredText);
    return;
  }
  // The entries' storage goes round between the batch and the message being stored.
  if (held_count_ == held_entries_.size()) held_entries_.emplace_back();
  held_entries_[held_count_++].swap(entry_);
  if (CurrentBase->HeldBytes() >= kPostBatchBytes ||
      held_count_ >= std::min(BatchMessages, CurrentBase->HoldLimit())) {
    CommitBatch();
  }
}

void Posting::FinishJob() {
  // Failures that stopped the job leave no other trace in the log; an unattended run must
  // still say that nothing, or only part of the file, was posted.
  // An echo-toss log that cannot be written has had its own entry.
  // An area that could not be synced has had its own entry too.
  const std::uint32_t stopped = error_flags_ & ~(kJobEchoTossFailed | kJobNotOnDisk);
  if (stopped != 0 && stored_ > 0) {
    // Part of a file went out: say how much, so the rest can be posted by hand.
    log_.LogError(CutText("Posting into " + job_.AreaTag + " stopped after " + NumToText(stored_) +
                          " of " + NumToText(section_count_) + " sections of " + job_.FileName));
  } else if ((error_flags_ & kJobFileEmpty) != 0) {
    log_.LogError(
        CutText("Nothing posted into " + job_.AreaTag + ": file " + job_.FileName + " is empty"));
  } else if ((error_flags_ & kJobFileMissing) != 0) {
    log_.LogError(CutText("Nothing posted into " + job_.AreaTag + ": file " + job_.FileName +
                          " cannot be read"));
  } else if ((error_flags_ & kJobAreaFailed) != 0 && !job_.AreaError.empty()) {
    log_.LogError(CutText("Nothing posted: " + job_.AreaError));
  } else if ((error_flags_ & kJobAreaFailed) != 0 && job_.BasePath.empty()) {
    // The reason reached only the console, when the configuration was read: a cron run
    // keeps just the log.
    const std::string& config = settings_.TosserConfig();
    log_.LogError(CutText("Nothing posted: area " + job_.AreaTag +
                          (config.empty() ? " not found: no tosser configuration is named "
                                            "(HPTPATH, SQUISH or TERMINATE)"
                                          : " not found in " + config)));
  } else if ((error_flags_ & kJobAreaFailed) != 0) {
    log_.LogError(CutText("Nothing posted: area " + job_.AreaTag + " (" + job_.BaseType +
                          job_.BasePath + ") cannot be opened or created"));
  } else if ((error_flags_ & kJobMsgNotBegun) != 0) {
    // The base does not say why; what writing there meets does.
    const std::string where =
        job_.BaseType == TypeOf(BaseKind::kMsgDir) ? job_.BasePath : DirOf(job_.BasePath);
    const int err = WriteProbe(Os(), where, true);
    log_.LogError(CutText("Nothing posted: no new message can be begun in " + job_.AreaTag + " (" +
                          job_.BaseType + job_.BasePath + ")" +
                          (err != 0 ? std::string(": ") + std::strerror(err) : std::string())));
  }
  if (!CloseArea(CurrentBase)) Fail(kJobAreaNotClosed);
  CurrentBase.reset();
}

namespace {

// Lists `tag` in the echo-toss log `path` unless it is listed already. Empty when it is
// listed, else the error entry that says why it cannot be.
std::string ListTag(Platform& os, const std::string& path, const std::string& tag) {
  const std::string upper = UpStr(tag);
  TextFile log(os);
  // Whether the log could be read or was made here; when neither, and it cannot be appended
  // to either, the poster cannot get at it at all.
  bool got_at = log.OpenToRead(path);
  if (got_at) {
    std::string line;
    while (!log.Eof()) {
      // A read error leaves it open whether the tag is listed: it is added once more then,
      // since a missing tag would keep the new messages at the station.
      if (!log.ReadLine(line)) break;
      if (UpStr(line) == upper) {
        log.Close();
        return {};
      }
    }
    log.Close();
  } else {
    // Only a log that is not there is created; one that exists but cannot be read is
    // appended to, never emptied.
    bool exists = false;
    BinaryFile fresh(os);
    const bool made = fresh.CreateNew(path, &exists);
    fresh.Close();
    if (!made && !exists) {
      return CutText("Unable to open and create " + path + ": " +
                     StatusReason(fresh.LastFailure()));
    }
    got_at = made;
  }

  bool separate = !EndsWithLineEnd(os, path);
  const std::string os_path = OsPath(os, path);
  FileInfo before;
  const bool sized = os.Stat(os_path, &before) == 0 && before.type == FileType::kRegular;
  bool ok = log.OpenToAppend(path);
  if (ok && separate) ok = log.WriteLine("");
  if (ok) ok = log.WriteLine(tag);
  const bool closed = log.Close();
  if (ok) ok = closed;
  if (ok) {
    // The tag is on the disk with the messages it announces.
    SyncFile(os, os_path);
    return {};
  }
  // A line cut short (a full disk) would be read as a tag of its own: what was added goes.
  if (sized) TruncateBack(os, os_path, before.size);
  return CutText((got_at ? "Unable to write " : "Unable to open and create ") + path + ": " +
                 std::strerror(log.LastFailure().Errno != 0 ? log.LastFailure().Errno : EIO));
}

// The tags of the pending file, one a line.
std::vector<std::string> PendingLines(std::string_view bytes) {
  std::vector<std::string> tags;
  while (!bytes.empty()) {
    std::size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    if (!line.empty()) tags.emplace_back(line);
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
  return tags;
}

// Keeps the tag that could not be listed for the next run.
void KeepTagPending(LogFile& log, const std::string& echo_toss_log, const std::string& tag) {
  Platform& os = log.Os();
  const std::string pending = PendingTagsPath(os, echo_toss_log);
  std::string bytes;
  int rc = ReadOwnFile(os, pending, &bytes);
  if (rc == ENOENT) rc = 0;
  if (rc == 0) {
    for (const std::string& kept : PendingLines(bytes)) {
      if (UpStr(kept) == UpStr(tag)) return;
    }
    rc = ReplaceOwnFile(os, pending, bytes + tag + "\n");
  }
  if (rc == 0) {
    log.LogLine(CutText("The tag " + tag + " is kept in " + pending + " for the next run"));
  } else {
    log.LogError(CutText("Cannot keep the tag " + tag + " in " + pending + ": " +
                         std::strerror(rc) + "; list it in " + echo_toss_log + " by hand"));
  }
}

}  // namespace

std::string PendingTagsPath(Platform& os, const std::string& echo_toss_log) {
  return OsPath(os, echo_toss_log) + ".pending";
}

bool WritePendingTags(LogFile& log, const std::string& echo_toss_log) {
  if (echo_toss_log.empty()) return true;
  Platform& os = log.Os();
  const std::string pending = PendingTagsPath(os, echo_toss_log);
  std::string bytes;
  int rc = ReadOwnFile(os, pending, &bytes);
  if (rc == ENOENT) return true;
  if (rc != 0) {
    log.LogError(CutText("Cannot read " + pending + ": " + std::strerror(rc)));
    return false;
  }
  for (const std::string& tag : PendingLines(bytes)) {
    const std::string why = ListTag(os, echo_toss_log, tag);
    if (!why.empty()) {
      // The file stays as it is: listing a tag twice is harmless, missing one is not.
      log.LogError(why);
      return false;
    }
    log.LogLine(CutText("The tag " + tag + " kept in " + pending + " is now in " + echo_toss_log));
  }
  rc = os.Remove(pending);
  if (rc == 0) rc = os.SyncDir(DirToSync(pending));
  if (rc != 0 && rc != ENOENT) {
    log.LogError(CutText("Cannot remove " + pending + ": " + std::strerror(rc)));
    return false;
  }
  return true;
}

void Posting::RecordEchoToss() {
  const std::string& path = settings_.EchoTossLog;
  if (path.empty()) return;
  const std::string why = ListTag(Os(), path, job_.AreaTag);
  if (why.empty()) return;
  Fail(kJobEchoTossFailed);
  log_.LogError(why);
  // The messages are stored: they must not be posted again for the tag's sake, and the
  // tag must still reach the tosser.
  KeepTagPending(log_, path, job_.AreaTag);
}

}  // namespace tovik

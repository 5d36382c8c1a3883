// Posting a job: opening its area, copying its file into messages, closing the area again,
// and telling the tosser about the area through its echo-toss log.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/areas.h"
#include "msgbase/fido_address.h"
#include "msgbase/message_area.h"

namespace tovik {

class LogFile;
class TextFile;
struct PostJob;
struct PosterSettings;

// Failures of the current job (Posting::ErrorFlags); every step only asks whether any is set.
inline constexpr std::uint32_t kJobFileMissing = 0x01;   // the file to post cannot be read
inline constexpr std::uint32_t kJobAreaFailed = 0x02;    // the area cannot be opened/created
inline constexpr std::uint32_t kJobMsgNotBegun = 0x04;   // no new message can be begun
inline constexpr std::uint32_t kJobMsgNotStored = 0x08;  // the message was not stored
inline constexpr std::uint32_t kJobMsgNotClosed = 0x10;  // the message was not closed
inline constexpr std::uint32_t kJobAreaNotClosed = 0x20;
inline constexpr std::uint32_t kJobFileEmpty = 0x40;       // the file holds nothing to post
inline constexpr std::uint32_t kJobEchoTossFailed = 0x80;  // the tosser is not told of the area
inline constexpr std::uint32_t kJobSerialsFailed = 0x100;  // no MSGID serial can be had
// The messages stored may not be on the disk: the area could not be synced.
inline constexpr std::uint32_t kJobNotOnDisk = 0x200;

// A posting's messages reach the disk in batches, each committed once it holds this many
// bytes or messages (or the file ends): few waits for the disk, and the memory held stays
// bounded whatever the size of the file. The log's "Ok" entries follow each batch.
inline constexpr std::int64_t kPostBatchBytes = 1024 * 1024;
inline constexpr std::size_t kPostBatchMessages = 256;

// How PrepareJob announces a job in the log.
inline constexpr int kAnnounceFile = 1;     // " -> Putting <file> into <area>", "    From ..."
inline constexpr int kAnnounceMessage = 2;  // "Area: ", "From: ", "  To: ", "Subj: "

// The control line that names this program in every message.
inline constexpr std::string_view kPidLine = "\x01PID: Quobit [3.0.OS2]";
// The character set of the text, for readers that would take it for Latin-1 otherwise.
inline constexpr std::string_view kChrsLine =
    "\x01"
    "CHRS: CP866 2";

// Log texts of a message being stored.
inline constexpr std::string_view kTryingText = "   -> trying ... ";
inline constexpr std::string_view kOkText = "  - Ok...";
inline constexpr std::string_view kNotStoredText = "  - Error storing message...";
inline constexpr std::string_view kNotClosedText = "  - Error closing message...";

// Reads a chat-side address text (lenient: never rejected) and keeps the low 16 bits of each
// part.
void ParseFidoAddress(std::string_view text, FidoAddress& address);

// The file beside the echo-toss log that keeps the area tags that could not be written to it,
// one a line, for the next run that can.
std::string PendingTagsPath(Platform& os, const std::string& echo_toss_log);
// Writes the tags kept pending into the echo-toss log (each one it does not list yet) and
// removes the pending file; every failure is logged. True when no tag is left pending.
bool WritePendingTags(LogFile& log, const std::string& echo_toss_log);

// Adds the failure bit to the job's flags, once.
void RecordJobFailure(std::uint32_t& flags, std::uint32_t bit);

// One posting of a job: PrepareJob, PostJobFile, FinishJob, always in this order. The job is
// read as it stands at each PrepareJob, and the marker lines of the settings are given their
// control-line form there. Every step logs through `log`, on the platform of the log.
// The object may be used for any number of postings one after another; an area left open
// is closed when it is destroyed.
class Posting {
 public:
  Posting(LogFile& log, const PostJob& job, PosterSettings& settings)
      : log_(log), job_(job), settings_(settings) {}
  ~Posting();
  Posting(const Posting&) = delete;
  Posting& operator=(const Posting&) = delete;

  // Clears the failure flags, opens (or creates) the area, works out the sections and
  // announces the job (kAnnounceFile, kAnnounceMessage; any other value announces nothing).
  void PrepareJob(int announce);
  // Posts the job's file into the open area, one message per section, waits until the
  // messages stored are on the disk, then records the area in the echo-toss log. Does
  // nothing when PrepareJob failed.
  void PostJobFile();
  // Closes the area.
  void FinishJob();

  // Steps of PostJobFile.
  void StartMessage();
  void FinishMessage();
  void RecordEchoToss();

  // The failures of the posting (kJob... bits), cleared by PrepareJob.
  std::uint32_t ErrorFlags() const { return error_flags_; }
  // The errno a file of the area met when a message could not be stored or synced; 0 when
  // none is known.
  int StoreErrno() const { return store_errno_; }
  // The sections the job's file is posted in, as PrepareJob worked them out.
  std::int32_t SectionCount() const { return section_count_; }

  // Messages of this posting stored and closed.
  std::int32_t StoredCount() const { return stored_; }

  // When set, called with the MSGID (address and serial) of each message right before it is
  // stored; false drops the message unstored, as a failed store.
  std::function<bool(std::string_view msgid)> BeforeStore;

  std::unique_ptr<MessageArea> CurrentBase;
  // The most messages of a batch (kPostBatchMessages; the base may allow fewer).
  std::size_t BatchMessages = kPostBatchMessages;
  std::int32_t CutLimit = 0;  // bytes after which a message is finished; 0 = none

 private:
  // The bytes of a line of the file that are read: more than 255 where characters take
  // several bytes, so that the line is cut after it is converted.
  std::size_t LineLimit() const;
  // Sets the section count and CutLimit for the job's file; false (and the file's failure
  // recorded) when the file cannot be read through.
  bool WorkOutSections(std::int32_t file_size);
  void Fail(std::uint32_t bit) {
    RecordJobFailure(error_flags_, bit);
    // What the base's files met, for the error entry of a message that was not stored.
    const bool storing = (bit & (kJobMsgNotStored | kJobMsgNotClosed | kJobNotOnDisk)) != 0;
    if (storing && CurrentBase && CurrentBase->Error().Errno != 0) {
      store_errno_ = CurrentBase->Error().Errno;
    }
  }
  // No MSGID serial can be had: the job stops, and the log says why.
  void FailSerials();
  // The log entry of the message being stored (entry_): begun at once, or, while the base
  // holds its messages back, written whole once its batch is on the disk. EndEntry ends it
  // with `text` (the batch before it is committed first, so that the log keeps the order of
  // the base).
  void BeginEntry();
  void EndEntry(std::string_view text);
  // Commits the messages the base holds back, and logs their entries: "Ok" once they are on
  // the disk, else as not stored (the base is then as it was before them).
  void CommitBatch();
  // The area could not be synced: the job records it, and the log says so.
  void FailNotOnDisk();
  // Counts the lines of a CP866 file put into the message from `from` on toward the warning
  // for a UTF-8 file posted as CP866, and cuts each of them at a NUL; `high` and `nul` say
  // whether they may hold bytes above 127 or a NUL at all.
  void NoteCharset(std::size_t from, bool high, bool nul);
  // Puts the plain lines ahead in a CP866 file into the message at once, counting them
  // toward the cut as one by one, and noting what they may hold as NoteCharset wants it;
  // true when the section is full.
  bool TakePlainLines(TextFile& file, bool* high, bool* nul);
  Platform& Os() const;

  LogFile& log_;
  const PostJob& job_;
  PosterSettings& settings_;
  std::uint32_t error_flags_ = 0;
  int store_errno_ = 0;
  std::int32_t section_bytes_ = 0;  // text bytes of the message being written
  std::int32_t section_count_ = 0;
  std::int32_t section_no_ = 0;  // the section being written, from 1
  std::int32_t stored_ = 0;      // messages of this posting stored and closed
  // Whether the base holds the messages back until a batch is full; the log entries of the
  // messages held, and of the one being stored.
  bool holding_ = false;
  std::vector<std::string> held_entries_;  // the first held_count_ are the batch's
  std::size_t held_count_ = 0;
  std::string entry_;
  // The last line copied from the file into a message began with "...": no blank line is
  // put before the tear line.
  bool last_line_dots_ = false;
  std::string converted_;                // a line of the file changed on its way into the message
  std::string tear_line_, origin_line_;  // the job's last two lines, as PrepareJob made them
  // The message of the section being read, its text as the area is to hold it.
  AreaMessage message_;
  // The text of the origin address of the MSGID lines, kept from one message to the next.
  KeptAddressText from_text_;
  // Lines of the file with bytes above 127: those that read as UTF-8, and the others.
  std::int32_t utf8_lines_ = 0;
  std::int32_t other_lines_ = 0;
};

}  // namespace tovik

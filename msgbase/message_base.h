// One interface over every message base format: the common state of a base, its operation
// table, the operations that are the same for all formats (message-number walks, text lines,
// control lines, address control lines) and the factory that turns an area id into an open
// base.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "msgbase/attributes.h"
#include "msgbase/fido_address.h"
#include "msgbase/message_area.h"
#include "msgbase/stream.h"
#include "support/dates.h"

namespace tovik {

// What a format that holds messages back (MessageBase::HoldWrites) keeps of it besides the
// messages themselves.
struct HeldBatch {
  bool On = false;         // HoldWrites
  bool Writing = false;    // the held messages are being written
  bool Lost = false;       // held messages dropped by a failed write, not yet told by Commit
  std::int32_t Kept = -1;  // KeptOfHeld

  // Writes `count` held messages through run(from, to), which stores messages from..to-1 or,
  // failing, takes back what it wrote: all in one run, and when that fails one at a time, so
  // that what fits on the disk is stored. False when any was dropped.
  bool Write(std::size_t count, const std::function<bool(std::size_t, std::size_t)>& run) {
    Writing = true;
    std::size_t kept = count;
    if (count > 0 && !run(0, count)) {
      kept = 0;
      while (kept < count && run(kept, kept + 1)) ++kept;
    }
    Writing = false;
    Kept = static_cast<std::int32_t>(kept);
    Lost = Lost || kept < count;
    return kept == count;
  }
  // For Commit: writes what is held through write_held; true when every message held since
  // the last Commit was stored.
  bool Commit(const std::function<bool()>& write_held) {
    if (!Lost) Kept = -1;
    const bool ok = write_held() && !Lost;
    Lost = false;
    return ok;
  }
};

// The machinery every format of message area shares: the current message's text stream, its
// control lines and address control lines, the walk over densely numbered messages, and the
// message area operations made of the format operations below, which each format supplies.
// Only the message area is public; the rest is for the formats.
//
// A format's destructor finishes the current message (CloseMsg) and closes the base
// (CloseBase); the plain destructor releases the text stream.
class MessageBase : public MessageArea {
 public:
  explicit MessageBase(Platform& os);
  ~MessageBase() override;
  MessageBase(const MessageBase&) = delete;
  MessageBase& operator=(const MessageBase&) = delete;

  // The message area over the operations below.
  bool Open(std::string_view path) override;
  bool OpenToRead(std::string_view path) override;
  bool Create(std::string_view path) override;
  bool Exists(std::string_view path) override;
  void Close() override;
  std::int32_t Count() override;
  std::int32_t HighNumber() override;
  std::int32_t WalkFrom(std::int32_t from) override;
  std::int32_t WalkNext() override;
  bool Read(AreaMessage& message) override;
  void SetKind(std::uint32_t kind) override;
  Appended Append(const AreaMessage& message) override;
  Status Error() const override { return status_; }
  // Each format's WriteMsg orders its own writes so that a cut at any moment leaves a base
  // that reads; Commit is the one wait that makes them last. A base that stores nothing has
  // nothing to wait for.
  bool Commit() override;
  // A base that keeps nothing back: every message is written when it is appended.
  void HoldWrites(bool on) override { (void)on; }
  std::int64_t HeldBytes() const override { return 0; }
  std::int32_t KeptOfHeld() const override { return -1; }
  std::size_t HoldLimit() const override { return SIZE_MAX; }
  // A base of files that a power cut could leave empty says so itself.
  bool EmptyRemains(std::string_view path) override {
    (void)path;
    return false;
  }

 protected:
  // The format operations the message area is made of.
  virtual bool OpenBase(std::string_view path) = 0;
  // Opens the base to read it only (see MessageArea::OpenToRead): operations that would
  // change the base fail.
  virtual bool OpenBaseToRead(std::string_view path) = 0;
  virtual bool CreateBase(std::string_view path) = 0;
  // Commit's work in a format.
  virtual bool CommitWrites() { return true; }
  virtual bool BaseExists(std::string_view path) = 0;
  virtual void CloseBase() = 0;
  virtual bool MsgExists(std::int32_t number) = 0;
  std::int32_t GetMsgNum() const { return CurrentMsgNum; }
  void SetMsgNum(std::int32_t number) { CurrentMsgNum = number; }
  virtual void SeekFirst(std::int32_t number);
  virtual void SeekNext();
  virtual bool SeekFound();
  virtual bool ReadMsg() = 0;
  virtual bool CloseMsg() = 0;
  virtual std::int32_t GetHighMsgNum() = 0;
  virtual std::int32_t GetMsgCount() = 0;
  virtual std::string GetFrom() = 0;
  virtual std::string GetTo() = 0;
  virtual std::string GetSubject() = 0;
  // The common forms scan the control lines; formats clear the address(es) first and then
  // call them.
  virtual void GetOrigAddr(FidoAddress& address);
  virtual void GetDestAddr(FidoAddress& address);
  virtual void SetFrom(std::string_view name) = 0;
  virtual void SetTo(std::string_view name) = 0;
  virtual void SetSubject(std::string_view subject) = 0;
  // Gives the current message its origin address: in the header, in the address control
  // lines of a netmail area, and in its MSGID with `serial` (none when that is empty).
  virtual void PlaceOrigAddr(const FidoAddress& address, std::string_view serial);
  virtual void SetDestAddr(const FidoAddress& address);
  // Reads the next line into buffer: at most capacity - 1 characters, then a NUL.
  virtual void ReadTextLineZ(char* buffer, std::int32_t capacity);
  // The next line, at most 255 characters kept.
  virtual void ReadTextLine(std::string& line);
  // Writes text lines as AddTextLine (msgbase/message_text.h) puts them
  // together.
  void WriteTextLines(std::string_view lines);
  virtual bool TextEnd();
  virtual void SeekText(std::int32_t position);
  virtual std::int32_t GetTextPos();
  virtual std::int32_t GetTextSize();
  virtual void ReadTextBlock(void* buffer, std::int32_t count);
  virtual bool IsAttr(std::uint32_t attr) = 0;
  virtual void SetAttr(std::uint32_t attr, bool on) = 0;
  virtual void GetDateWritten(DateTimeRec& date) = 0;
  virtual void GetDateArrived(DateTimeRec& date) = 0;
  virtual void SetDateWritten(const DateTimeRec& date) = 0;
  virtual void SetDateArrived(const DateTimeRec& date) = 0;
  virtual bool WriteMsg() = 0;
  // Finds the first text line that begins with name; the buffer gets the line (at most
  // capacity - 1 characters and a NUL), ControlLineStart/ControlLineEnd its extent.
  virtual bool FindControlLineZ(const char* name, char* buffer, std::int32_t capacity);
  virtual void ReplaceControlLineZ(const char* name, const char* line);
  virtual void ReplaceControlLine(std::string_view name, std::string_view line);
  virtual void DeleteControlLineZ(const char* name);
  virtual void DeleteControlLine(std::string_view name);
  virtual void AddControlLineZ(const char* line);
  Stream* GetTextStream() const { return TextStream.get(); }
  virtual bool TestAreaFlag(std::uint32_t mask);
  virtual bool StartNewMsg() = 0;
  virtual std::int32_t ControlLinesEnd();
  virtual void SetTextStream(std::unique_ptr<Stream> stream);
  // The format's error code of the last failure (0 when none).
  void SetError(std::int32_t code) { ErrorCode = code; }
  std::int32_t GetError() const { return ErrorCode; }
  void SetOpenFlag(bool open) { OpenFlag = open; }
  bool IsOpen() const { return OpenFlag; }
  // The base path, as the format names its files from it; SetPath keeps 255 characters.
  void SetPath(std::string_view path);
  const std::string& GetPath() const { return Path; }

  // True for an error code of the format that says a file is not what it should be.
  virtual bool IsDamageCode(std::int32_t code) const {
    (void)code;
    return false;
  }

  // The platform the base works through, and the streams it makes over it
  // (every file of a base is opened through these).
  Platform& Os() const { return os_; }
  // A file that exists but that we may not open is noted in DeniedFile.
  std::unique_ptr<FileStream> NewFileStream(std::string_view name, std::int32_t mode);
  // A file of a base being made, kept from other writers: created where no file has the
  // name (*made then set), or else opened as it stands, for the caller to take over only
  // once it holds the base's lock and has found the file empty.
  std::unique_ptr<FileStream> NewBaseFile(std::string_view name, bool* made);
  // Waits until what was written to one of the base's files is on the disk, which orders it
  // before what is written next; false, with `error` as the error code, when it cannot.
  bool SyncFile(FileStream& file, std::int32_t error) {
    if (file.Sync()) return true;
    SetError(error);
    return false;
  }
  // The same for files whose writes need no order among them: the writing of each is started
  // before the first wait, so that the disk takes them in one go.
  bool SyncFiles(std::initializer_list<FileStream*> files, std::int32_t error) {
    for (FileStream* f : files) f->StartSync();
    for (FileStream* f : files) {
      if (!SyncFile(*f, error)) return false;
    }
    return true;
  }
  // An empty memory stream: the text stream of an earlier message where one was set aside
  // (the size hint is not used).
  std::unique_ptr<MemoryStream> NewMemoryStream(std::int32_t size_hint = 0);

  // Sets date written and date arrived to the present local time (not while Append begins a
  // message whose dates it was given).
  void SetDatesToNow();

  // State of every base that the formats keep themselves.
  // The addresses of the current message's header, once PlaceOrigAddr / SetDestAddr gave them
  // (a new text stream, for a new message or one read, forgets them). WriteMsg stores these,
  // and the MSGID and netmail control lines the base writes are built from them; control
  // lines in the text never change them.
  std::optional<FidoAddress> HeaderOrig;
  std::optional<FidoAddress> HeaderDest;
  // Opened by OpenBaseToRead.
  bool ReadOnly = false;
  // The file that the last failed open or read could not open because we may not (empty when
  // none was refused so), for the user to be told which one.
  std::string DeniedFile;

 private:
  // The extent of the control line the last search found.
  std::int32_t ControlLineStart = 0;
  std::int32_t ControlLineEnd = 0;
  std::int32_t ErrorCode = 0;
  bool OpenFlag = false;
  // Append is beginning a message whose two dates it sets itself.
  bool dates_given_ = false;
  // The MSGID line as built from an address, up to where its serial begins (kept for the
  // next message from the same address).
  const std::string& MsgidHead(const FidoAddress& orig);
  std::optional<FidoAddress> msgid_head_of_;
  std::string msgid_head_;
  std::uint32_t AreaFlags = 0;
  std::int32_t CurrentMsgNum = 0;
  std::unique_ptr<Stream> TextStream;
  // The memory text stream of the last message, set aside for NewMemoryStream.
  std::unique_ptr<MemoryStream> SpareText;
  std::string Path;
  // The last call on one of the base's files that failed with an errno (nothing when none
  // has since the area operation under way began): why a message could not be stored.
  Status FileFailure;

  // Forgets the failures of earlier operations, and notes what this one met.
  void ClearStatus();
  void NoteFailure();
  // The message just read as a value.
  void TakeMessage(AreaMessage& message);

  // FindControlLineZ for a caller that wants only the found line's extent.
  bool FindControlLineExtentZ(const char* name);
  // One walk over the text's control lines for the address getters: each address that is
  // asked for is updated from every line that gives it.
  void ScanAddressLines(FidoAddress* orig, FidoAddress* dest);

  Platform& os_;
  Status status_;
};

}  // namespace tovik

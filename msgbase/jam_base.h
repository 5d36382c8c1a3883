// The JAM message base: messages appended to a header, an index and a text file, with a
// last-read file beside them (layout in msgbase/jam_format.h).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/fido_address.h"
#include "msgbase/jam_format.h"
#include "msgbase/jam_subfields.h"
#include "msgbase/message_base.h"
#include "msgbase/message_text.h"
#include "msgbase/stream.h"
#include "support/dates.h"

namespace tovik {

// Error codes of this format (MessageBase::GetError).
inline constexpr std::int32_t kJamNoHeaderFile = 0x2000;
inline constexpr std::int32_t kJamNoIndexFile = 0x2001;
inline constexpr std::int32_t kJamNoTextFile = 0x2002;
inline constexpr std::int32_t kJamHeaderNotOpened = 0x2003;  // also: another program holds it
inline constexpr std::int32_t kJamIndexNotOpened = 0x2004;
inline constexpr std::int32_t kJamTextNotOpened = 0x2005;
inline constexpr std::int32_t kJamReadFailed = 0x2006;  // index or header unreadable or damaged
inline constexpr std::int32_t kJamBadHeaderOffset = 0x2007;
inline constexpr std::int32_t kJamBadTextOffset = 0x2008;
inline constexpr std::int32_t kJamBadBase = 0x2009;  // no whole base header, or a torn index
inline constexpr std::int32_t kJamHeaderNotCreated = 0x200A;
inline constexpr std::int32_t kJamIndexNotCreated = 0x200B;
inline constexpr std::int32_t kJamTextNotCreated = 0x200C;
inline constexpr std::int32_t kJamWriteFailed = 0x200E;  // WriteMsg, DeleteMsg, CloseBase
inline constexpr std::int32_t kJamNoLastRead = 0x200F;
inline constexpr std::int32_t kJamNoRoom = 0x2010;  // subfields would pass their room

class JamBase : public MessageBase {
 public:
  explicit JamBase(Platform& os);
  ~JamBase() override;

  // Held are new messages: their texts, headers and index records are written at Commit in
  // one piece per file.
  void HoldWrites(bool on) override { batch_.On = on; }
  std::int64_t HeldBytes() const override {
    return static_cast<std::int64_t>(held_text_.size() + held_header_.size() + held_index_.size());
  }
  std::int32_t KeptOfHeld() const override { return batch_.Kept; }
  bool EmptyRemains(std::string_view path) override;

 protected:
  bool OpenBase(std::string_view path) override;
  // Read-only files and a read lock on the header file's first byte; a missing last-read
  // file is not made (the base then has no last-read records).
  bool OpenBaseToRead(std::string_view path) override;
  // Makes the files where none are there, and takes over empty ones (see EmptyRemains).
  bool CreateBase(std::string_view path) override;
  bool IsDamageCode(std::int32_t code) const override {
    return code == kJamReadFailed || code == kJamBadHeaderOffset || code == kJamBadTextOffset ||
           code == kJamBadBase;
  }
  // Writes the held messages (WriteHeld), whose base header's sync waits for the next Commit;
  // with none held, writes a base header that lags behind and syncs the message files, where
  // anything was written to them since.
  bool CommitWrites() override;
  bool BaseExists(std::string_view path) override;
  void CloseBase() override;
  bool MsgExists(std::int32_t number) override;
  // The walks go over the numbers the index holds only: a base whose numbers start high (as
  // after a purge, or in a damaged header) is not walked number by number from 1.
  void SeekNext() override;
  bool ReadMsg() override;
  bool CloseMsg() override;
  std::int32_t GetHighMsgNum() override;
  std::int32_t GetMsgCount() override;
  std::string GetFrom() override;
  std::string GetTo() override;
  std::string GetSubject() override;
  void GetOrigAddr(FidoAddress& address) override;
  void GetDestAddr(FidoAddress& address) override;
  void SetFrom(std::string_view name) override;
  void SetTo(std::string_view name) override;
  void SetSubject(std::string_view subject) override;
  bool IsAttr(std::uint32_t attr) override;
  void SetAttr(std::uint32_t attr, bool on) override;
  void GetDateWritten(DateTimeRec& date) override;
  void GetDateArrived(DateTimeRec& date) override;
  void SetDateWritten(const DateTimeRec& date) override;
  void SetDateArrived(const DateTimeRec& date) override;
  bool WriteMsg() override;
  bool StartNewMsg() override;

 private:
  std::unique_ptr<FileStream> LastReadFile;
  JamBaseHeader BaseHeader;
  std::uint32_t CurHdrOffset = 0;
  JamIndexRecord CurIndex;
  std::uint32_t CurIndexPos = 0;
  FidoAddress HdrOrig;
  FidoAddress HdrDest;
  std::string HdrFrom;
  std::string HdrTo;
  std::string HdrSubject;
  JamMsgHeader CurHeader;
  // The subfields of the current message as read (SubfieldLen bytes of them are valid).
  std::array<std::uint8_t, kJamSubfieldRoom> CurSubfields{};
  std::unique_ptr<FileStream> HeaderFile;
  std::unique_ptr<FileStream> IndexFile;
  std::unique_ptr<FileStream> TextDataFile;

  bool OpenFiles(std::string_view path, bool read_only);
  // The three message files are open (the last-read file may be missing in a base read only).
  bool AllOpen() const;
  void ResetStreams();
  void DropStreams();
  // Path := path with "." appended when it lacks one.
  void SetBasePath(std::string_view path);
  // Records in the index file (-1 when its size cannot be had).
  std::int32_t IndexRecords();
  // Reads the index record of message n; false when n has none or it cannot be read.
  bool ReadIndexRecord(std::int32_t number, JamIndexRecord& record);
  // ReadMsg's work: index record, header, subfields, control lines, the text and the
  // trailing lines.
  bool LoadMessage();
  // LoadMessage's steps. Reads the index record of message `number` and the header it points
  // at, with its subfields into CurSubfields; false with the error code set when they are
  // not there whole or point past the files.
  bool ReadStoredHeader(std::int32_t number, JamIndexRecord& record, JamMsgHeader& header);
  // Makes the text stream of the current message from the lines its subfields (stored_)
  // stand for and its text in the text file.
  bool RebuildText();
  // Cuts the three message files back to the sizes they had before a failed write.
  void CutBack(std::int64_t header_size, std::int64_t index_size, std::int64_t text_size);
  bool WriteBaseHeader();
  // The size a message file has, or will have once the held messages are written.
  std::int64_t SizeWithHeld(FileStream& file, std::int64_t held_at, std::size_t held);
  // Writes the held messages in their order: texts and headers, synced; index records,
  // synced; the base header, not synced. On failure the files are cut back and the base header
  // put back to what they were before the messages that did not fit (Commit says so).
  bool WriteHeld();
  // Writes held messages from..to-1 so; on failure they are taken back.
  bool WriteHeldRun(std::size_t from, std::size_t to);
  void DropHeld();
  // WriteMsg's steps. Splits the whole text of the message into split_ (read into all_ when
  // the stream does not keep it in one piece): only its control lines when the body stays
  // text as it is (plain_body_); the text split.
  std::string_view SplitWholeText(Stream& text);
  // Where a new message goes in the three files, once the held messages are written, and its
  // number.
  struct JamPlace {
    std::int64_t Header = 0;
    std::int64_t Index = 0;
    std::int64_t Text = 0;
    std::int64_t Number = 0;
  };
  // False when a file's size cannot be had or the message (its subfields in subfields_, its
  // body of body_size bytes, held_text bytes of texts held before it) passes what the files
  // and the numbers can hold.
  bool PlaceMessage(std::size_t held_text, std::size_t body_size, JamPlace& place);
  // Appends CurHeader and subfields_ as the header file holds them.
  void AppendHeader(std::string& out) const;
  // Keeps the new message back for the next Commit; its body is in held_text_ already.
  void HoldMessage(const JamPlace& place,
                   const std::array<std::uint8_t, JamIndexRecord::kSize>& index);
  // Stores a new message at once (text, header, index record, base header), in that order.
  bool WriteNow(const std::string& body, const std::string& header,
                const std::array<std::uint8_t, JamIndexRecord::kSize>& index,
                std::int64_t header_size, std::int64_t index_size, std::int64_t text_size);

  // The held base header differs from the file's: CloseBase writes it back.
  bool header_dirty_ = false;
  // What WriteMsg builds (kept to spare allocations per message).
  JamSubfields subfields_;
  std::string body_;
  std::string header_buf_;
  // What LoadMessage decodes, and the lines it puts into the text.
  JamStoredSubfields stored_;
  std::string lines_buf_;
  std::string all_;
  StoredText split_;
  bool plain_body_ = false;
  // The held messages: texts, headers (with their subfields) and index records, from the
  // given file offsets on; where each message's text and header end in them; the base
  // header before them.
  HeldBatch batch_;
  std::string held_text_;
  std::string held_header_;
  std::string held_index_;
  std::int64_t held_text_at_ = 0;
  std::int64_t held_header_at_ = 0;
  std::int64_t held_index_at_ = 0;
  struct HeldEnds {
    std::size_t Text = 0;
    std::size_t Header = 0;
  };
  std::vector<HeldEnds> held_;
  JamBaseHeader held_from_;
};

}  // namespace tovik

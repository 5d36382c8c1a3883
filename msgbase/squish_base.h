// The Squish message base: a data file of frames chained into a message chain and a free chain,
// and an index file of one record per message (layout in msgbase/squish_format.h).
//
// The base is kept from other writers by the advisory lock on the first byte of the data file
// that every Linux Squish program takes; it is held from OpenBase or CreateBase to CloseBase.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/fido_address.h"
#include "msgbase/message_base.h"
#include "msgbase/message_text.h"
#include "msgbase/squish_format.h"
#include "msgbase/stream.h"
#include "support/dates.h"

namespace tovik {

// Error codes of this format (MessageBase::GetError).
inline constexpr std::int32_t kSquishNoDataFile = 0x3000;      // OpenBase: no .sqd
inline constexpr std::int32_t kSquishNoIndexFile = 0x3001;     // OpenBase: no .sqi
inline constexpr std::int32_t kSquishDataOpenFailed = 0x3002;  // .sqd not opened, or locked
inline constexpr std::int32_t kSquishIndexOpenFailed = 0x3003;
// A frame that is not what its reference promises: wrong id or type, lengths that leave the
// frame or the file, control information too long, a chain that loops.
inline constexpr std::int32_t kSquishBadFrame = 0x3007;
inline constexpr std::int32_t kSquishIoError = 0x3008;  // a seek, read or write failed
inline constexpr std::int32_t kSquishDataCreateFailed = 0x3009;
inline constexpr std::int32_t kSquishIndexCreateFailed = 0x300A;
// The data file does not start with a Squish base header: a wrong header length, counters the
// index cannot hold, or chain offsets outside the data file.
inline constexpr std::int32_t kSquishNotABase = 0x300B;

class SquishBase : public MessageBase {
 public:
  explicit SquishBase(Platform& os);
  ~SquishBase() override;

  // Held are new messages appended at the end of the chain and the index.
  void HoldWrites(bool on) override { batch_.On = on; }
  std::int64_t HeldBytes() const override {
    return static_cast<std::int64_t>(held_data_.size() + held_index_.size());
  }
  std::int32_t KeptOfHeld() const override { return batch_.Kept; }
  bool EmptyRemains(std::string_view path) override;

 protected:
  bool OpenBase(std::string_view path) override;
  // Read-only files and a read lock on the data file's first byte, which keeps other
  // programs from changing the base while it is read but lets other readers in.
  bool OpenBaseToRead(std::string_view path) override;
  // Makes the files where none are there, and takes over empty ones (see EmptyRemains).
  bool CreateBase(std::string_view path) override;
  bool IsDamageCode(std::int32_t code) const override {
    return code == kSquishBadFrame || code == kSquishNotABase;
  }
  // Writes the held messages (frames and index records, both files synced together before
  // the header is written, whose own sync waits for the next Commit); with none held, syncs
  // the data and index files, where anything was written to them since.
  bool CommitWrites() override;
  // True when either message file exists: a base with one of its files missing is damaged,
  // not absent, and must not be created over.
  bool BaseExists(std::string_view path) override;
  void CloseBase() override;
  bool MsgExists(std::int32_t number) override;
  void SeekFirst(std::int32_t number) override;
  void SeekNext() override;
  bool SeekFound() override;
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
  SquishIndexRecord CurIndex;
  SquishFrameHeader CurFrame;
  std::uint32_t CurFrameOfs = 0;  // 0 for a new message until it is stored
  bool NewMsgPending = false;
  SquishBaseHeader BaseHeader;
  SquishMsgHeader CurHeader;
  std::int32_t CurIndexPos = 0;
  std::unique_ptr<FileStream> DataFile;
  std::unique_ptr<FileStream> IndexFile;

  bool OpenFiles(std::string_view path, bool read_only);
  // The state of a base just opened or made, with its header read or written.
  void BecomeOpen(const SquishBaseHeader& header);
  // False when the numbers of the index do not rise from message to message, or the header
  // would hand out one of them again.
  bool NextNumberAboveIndex();
  // Moves to the index record `step` records on (+1 the next, -1 the one before).
  void StepIndex(int step);
  // A frame header that the operation under way changes: what the file holds and what it is
  // to hold. Nothing is written until the whole change is worked out.
  struct FrameEdit {
    std::uint32_t Offset = 0;
    SquishFrameHeader Before;
    SquishFrameHeader After;
  };
  using FrameEdits = std::deque<FrameEdit>;  // references stay valid as it grows

  // Sets Path; false when the path is empty or too long to be kept whole.
  bool SetBasePath(std::string_view path);
  void DropFiles();
  // The number of index records the walks see: the messages counted in the base header, as
  // far as the index holds them.
  std::int32_t CountedRecords();
  bool ReadIndex(std::int32_t pos, SquishIndexRecord& record);
  void SetCurrent(std::int32_t pos, const SquishIndexRecord& record);
  void ClearCurrent();
  // Reads a frame header at ofs and checks that it lies in the file; false with
  // kSquishIoError when it cannot be read there.
  bool ReadFrame(std::uint32_t ofs, SquishFrameHeader& frame);
  // The frame checked for its id, its type and a frame length inside the file.
  bool FrameValid(std::uint32_t ofs, const SquishFrameHeader& frame, std::uint16_t type);
  // The header of the frame at ofs as the change under way leaves it, read (and checked to be
  // of the type) on first use; null with the error code set when it cannot be had.
  SquishFrameHeader* EditFrame(FrameEdits& edits, std::uint32_t ofs, std::uint16_t type);
  bool Unlink(FrameEdits& edits, SquishBaseHeader& header, std::uint32_t ofs, bool free_chain);
  bool AppendToFreeChain(FrameEdits& edits, SquishBaseHeader& header, std::uint32_t ofs);
  // Writes the changed neighbour headers (all but the frame at skip).
  bool WriteEdits(const FrameEdits& edits, std::uint32_t skip);
  bool WriteBaseHeader(const SquishBaseHeader& header);
  // WriteMsg's steps. Where a message's frame goes: its offset, its neighbours in the chain,
  // the length of the frame it takes (a free one, its own, or a new one at the end of the
  // file), and the place of its index record.
  struct FramePlace {
    std::uint32_t Offset = 0;
    std::uint32_t Prev = 0;
    std::uint32_t Next = 0;
    std::uint32_t FrameLength = 0;
    bool Appended = false;  // a new frame at the end of the data file
    std::int64_t IndexPos = 0;
  };
  // Places the current message's frame of msg_length bytes past its frame header: works out
  // in `header` and `edits` the chains as they are to be. False with the error code set when
  // a chain or the index is damaged.
  bool PlaceFrame(std::int64_t data_size, std::int64_t index_size, std::int64_t msg_length,
                  SquishBaseHeader& header, FrameEdits& edits, FramePlace& place);
  // The first free frame that holds msg_length bytes, in place (Offset 0: none); false with
  // the error code set when the free chain is damaged.
  bool FindFreeFrame(std::int64_t data_size, std::int64_t msg_length,
                     const SquishBaseHeader& header, FrameEdits& edits, FramePlace& place);
  // Makes CurHeader what the message is stored with, and counts a new message in `header`.
  void StampHeaders(const FramePlace& place, SquishBaseHeader& header);
  SquishFrameHeader NewFrameHeader(const FramePlace& place, std::int64_t msg_length,
                                   std::size_t control_length) const;
  // Appends the frame as the data file holds it to out: the frame header, CurHeader, the
  // control information, the body and a NUL.
  void AppendFrame(const SquishFrameHeader& frame, std::string_view control, std::string_view body,
                   std::vector<std::uint8_t>& out) const;
  // Stores the frame in frame_buf_ at once, in the crash-safe order (see there), rolling
  // back on failure.
  bool StoreFrame(const FrameEdits& edits, const FramePlace& place,
                  const std::array<std::uint8_t, SquishIndexRecord::kSize>& index_raw,
                  std::int64_t index_size, std::int64_t data_size, const SquishBaseHeader& header);
  // Puts back what a failed StoreFrame changed: the frame headers edited, the index record
  // it overwrote (index_old, null when it wrote past the end), the base header when its write
  // was tried, and the sizes of both files.
  void RollBack(const FrameEdits& edits, const FramePlace& place, const std::uint8_t* index_old,
                bool header_tried, std::int64_t data_size, std::int64_t index_size);
  // Splits the text (read into text_buf_ when the stream does not keep it in one piece) into
  // control information (NUL-terminated, in control_buf_) and the start of the body
  // (SplitStoredText); `text` is the text split.
  bool SplitText(std::string_view& text, std::int32_t& body_start);

  // Positioned access that remembers where each file stands and how long it is: the base is
  // ours while it is open, so a file changes only through these, and a message costs no
  // seeks or size queries that the last access already answered. -1 is "not known".
  bool Put(FileStream& file, std::int64_t& at, std::int64_t& size, std::int64_t pos,
           const void* data, std::int64_t count);
  bool Get(FileStream& file, std::int64_t& at, std::int64_t pos, void* data, std::int64_t count);
  bool Cut(FileStream& file, std::int64_t& at, std::int64_t& size, std::int64_t pos);
  std::int64_t SizeOf(FileStream& file, std::int64_t& size);
  // Every access to the files writes the held messages first.
  bool PutData(std::int64_t pos, const void* data, std::int64_t count) {
    WriteHeld();
    return Put(*DataFile, data_at_, data_size_, pos, data, count);
  }
  bool PutIndex(std::int64_t pos, const void* data, std::int64_t count) {
    WriteHeld();
    return Put(*IndexFile, index_at_, index_size_, pos, data, count);
  }
  bool GetData(std::int64_t pos, void* data, std::int64_t count) {
    WriteHeld();
    return Get(*DataFile, data_at_, pos, data, count);
  }
  bool GetIndex(std::int64_t pos, void* data, std::int64_t count) {
    WriteHeld();
    return Get(*IndexFile, index_at_, pos, data, count);
  }
  // Keeps the new message, at ofs, back for the next Commit (see HoldWrites): its frame is
  // at the end of held_data_ already; `link` is the change to the header of the frame before
  // it (null when it is the first).
  void Hold(std::uint32_t ofs, const FrameEdit* link, std::int64_t index_pos,
            const std::uint8_t* index_raw, const SquishBaseHeader& header);
  // Writes the held messages in their order: frames and the link to the first, and index
  // records, both synced; the header, not synced. On failure the files are cut back and the header
  // put back to what they were before the held messages, which are then lost (Commit says so).
  bool WriteHeld();
  // Writes held messages from..to-1 as WriteHeld does; on failure they are taken back.
  bool WriteHeldRun(std::size_t from, std::size_t to);
  // The frame header of held message i as it is held.
  SquishFrameHeader HeldFrame(std::size_t i) const;
  bool PutFrameHeader(std::uint32_t ofs, const SquishFrameHeader& frame);
  std::int64_t DataSize() { return SizeOf(*DataFile, data_size_); }
  std::int64_t IndexSize() { return SizeOf(*IndexFile, index_size_); }
  void ForgetFiles();

  bool header_dirty_ = false;  // the header on disk lags behind BaseHeader
  std::int64_t data_at_ = -1;
  std::int64_t data_size_ = -1;
  std::int64_t index_at_ = -1;
  std::int64_t index_size_ = -1;
  // The chain's last frame as this object last wrote it (offset 0: none known), so that
  // linking the next message needs no read.
  std::uint32_t tail_ofs_ = 0;
  SquishFrameHeader tail_;
  // The held messages: their frames from held_data_at_ on, their index records from
  // held_index_at_ on, the header before them, and the frame before the first of them, as it
  // is on the disk and as it is to be (link_ofs_ 0: none).
  HeldBatch batch_;
  // Each held message: where its frame goes, and the base header once it is stored.
  struct HeldMsg {
    std::uint32_t Offset = 0;
    SquishBaseHeader Header;
  };
  std::vector<HeldMsg> held_;
  std::vector<std::uint8_t> held_data_;
  std::vector<std::uint8_t> held_index_;
  std::int64_t held_data_at_ = 0;
  std::int64_t held_index_at_ = 0;
  SquishBaseHeader held_from_;
  std::uint32_t link_ofs_ = 0;
  SquishFrameHeader link_;
  SquishFrameHeader link_old_;
  std::vector<std::uint8_t> frame_buf_;  // a frame is written from it in one piece
  std::string text_buf_;                 // the message text, read once by WriteMsg
  std::string control_buf_;
  StoredText split_;
  // The date text last stored in a message header, and the date it was made of.
  bool date_text_made_ = false;
  DateTimeRec date_text_of_;
  decltype(SquishMsgHeader::DateText) date_text_{};
};

}  // namespace tovik

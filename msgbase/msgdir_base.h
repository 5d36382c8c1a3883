// The *.MSG message base: one directory per area, one file per message ("12.msg"), each file
// a 190-byte header, the message text and a NUL byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "msgbase/fido_address.h"
#include "msgbase/message_base.h"
#include "msgbase/msgdir_format.h"
#include "msgbase/stream.h"
#include "support/dates.h"

namespace tovik {

// Error codes of this format (MessageBase::GetError).
inline constexpr std::int32_t kMsgDirNoDirectory = 0x1000;  // OpenBase: no such directory
inline constexpr std::int32_t kMsgDirNoMessage = 0x1001;    // the current number is not there
inline constexpr std::int32_t kMsgDirCannotOpen = 0x1002;   // message file or text not opened
inline constexpr std::int32_t kMsgDirNotOpen = 0x1003;      // CloseMsg without a message
inline constexpr std::int32_t kMsgDirBadFile = 0x1004;      // shorter than a header, or unreadable
inline constexpr std::int32_t kMsgDirWriteFailed = 0x1005;  // a write of WriteMsg failed

class MsgDirBase : public MessageBase {
 public:
  explicit MsgDirBase(Platform& os);
  ~MsgDirBase() override;

  // Held are new messages, written into their files but not yet synced nor named: Commit
  // syncs the files together and names them in number order; the directory is synced by the
  // next Commit with nothing held.
  void HoldWrites(bool on) override { batch_.On = on; }
  std::int64_t HeldBytes() const override { return held_bytes_; }
  std::int32_t KeptOfHeld() const override { return batch_.Kept; }
  std::size_t HoldLimit() const override { return kHoldFiles; }

 protected:
  // Numbers that the bit map can hold: 0 to kMapLimit - 1.
  static constexpr std::int32_t kMapLimit = 61440;
  // Used only where an address carries no zone.
  static constexpr std::int16_t DefaultZone = 2;
  // How many temporary names StartNewMsg tries when the names it draws are taken.
  static constexpr int kCreateAttempts = 64;
  // Numbers another writer takes while we publish one message, before we give up.
  static constexpr int kPublishClashes = 65536;

  bool OpenBase(std::string_view path) override;
  // Message files are opened read-only; files that runs killed while writing left behind
  // are not cleared away.
  bool OpenBaseToRead(std::string_view path) override;
  bool CreateBase(std::string_view path) override;
  bool IsDamageCode(std::int32_t code) const override { return code == kMsgDirBadFile; }
  // Syncs and names the held messages; with none held, syncs the directory when names were
  // made or removed in it since (each message file is synced before it gets its name).
  bool CommitWrites() override;
  // Files a base holds open for the messages it keeps back.
  static constexpr std::size_t kHoldFiles = 64;
  bool BaseExists(std::string_view path) override;
  void CloseBase() override;
  bool MsgExists(std::int32_t number) override;
  // The walks stay within the numbers the map can hold (MsgExists knows no others), so a file
  // with a huge number does not make a walk count up to it.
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
  void PlaceOrigAddr(const FidoAddress& address, std::string_view serial) override;
  void SetDestAddr(const FidoAddress& address) override;
  bool IsAttr(std::uint32_t attr) override;
  void SetAttr(std::uint32_t attr, bool on) override;
  void GetDateWritten(DateTimeRec& date) override;
  void GetDateArrived(DateTimeRec& date) override;
  void SetDateWritten(const DateTimeRec& date) override;
  void SetDateArrived(const DateTimeRec& date) override;
  bool WriteMsg() override;
  bool StartNewMsg() override;

 private:
  MsgFileHeader CurHeader;  // the current message's header
  // The file of message n: the base path, n and ".msg".
  std::string MsgFileName(std::int32_t number) const;
  std::array<std::uint8_t, kMapLimit / 8> NumberMap{};  // bit n set: message n exists
  std::int32_t MsgCount = 0;
  std::int32_t HighMsgNum = 0;
  std::unique_ptr<FileStream> MsgFile;  // the current message's file while one is open

  bool OpenFiles(std::string_view path, bool read_only);
  // Sets Path; false when the path is empty or too long to be kept whole.
  bool SetBasePath(std::string_view path);
  // True when message n has a file under any letter case of its suffix.
  bool NumberTaken(std::int32_t number) const;
  // The directory's change stamp (-1 when it cannot be had), and whether it has moved on
  // since dir_stamp_ was taken.
  std::int64_t DirectoryStamp() const;
  bool DirectoryChanged() const;
  void ScanDirectory();
  void RemoveStaleTempFiles(const std::vector<std::string>& names);
  // Records that message n exists (on) or is gone (off); HighMsgNum follows the highest.
  void MarkNumber(std::int32_t number, bool on);
  // Opens the current message's file and reads its header; leaves MsgFile positioned after
  // the header.
  bool OpenCurrentMsg();
  void DropCurrentMsg();
  // Gives the written new message its number's name, or the next free number's when another
  // program took it meanwhile; false when no name could be given.
  bool Publish();
  // Syncs and names the held messages (see Commit); false when any could not be. Those that
  // could not be are dropped.
  bool WriteHeld();

  // The base directory as the disk names it, ending with "/": new message files are made
  // under it by exact name, so storing a message never reads the whole directory.
  std::string os_dir_;
  // The number of the current file when StartNewMsg made it and no message is stored in it
  // yet (0 otherwise): CloseMsg removes that file, so no empty or half-written message is
  // left for the tosser to export.
  std::int32_t unstored_new_ = 0;
  // The file of the message being written has no name yet (it is given one by Publish).
  bool unnamed_ = false;
  // Names were made or removed in the directory since it was last synced.
  bool dir_unsynced_ = false;
  // The scan found message files under another letter case than ".msg".
  bool other_case_ = false;
  // The directory's change stamp when we last knew every number in it, and the directory
  // held open to read it from (none where the platform cannot).
  std::int64_t dir_stamp_ = -1;
  std::unique_ptr<File> dir_file_;
  std::string file_buf_;  // a message file as WriteMsg writes it
  // The held messages: each one's file, number and whether it is still unnamed.
  struct HeldFile {
    std::unique_ptr<FileStream> File;
    std::int32_t Number = 0;
    bool Unnamed = false;
  };
  std::vector<HeldFile> held_;
  std::int64_t held_bytes_ = 0;
  HeldBatch batch_;
  // The current message was stored by being held: CloseMsg has nothing left to close.
  bool current_held_ = false;
};

}  // namespace tovik

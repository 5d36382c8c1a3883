#include "msgbase/msgdir_base.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "msgbase/base_files.h"
#include "msgbase/le.h"
#include "msgbase/message_text.h"
#include "msgbase/stream_line_reader.h"
#include "msgbase/words.h"
#include "msgbase/ztext.h"
#include "support/dir_search.h"
#include "support/paths.h"
#include "support/text.h"

namespace tovik {

// ---------------------------------------------------------------------------------------
// The base

MsgDirBase::MsgDirBase(Platform& os) : MessageBase(os) {}

MsgDirBase::~MsgDirBase() {
  if (MsgFile != nullptr) CloseMsg();
  CloseBase();
}

bool MsgDirBase::SetBasePath(std::string_view path) {
  std::string p(path);
  if (p.empty() || (p.back() != '/' && p.back() != '\\')) p += '/';
  SetPath(p);
  // An empty path names no area (with its separator it would be the root directory), and a
  // path cut to fit would name another directory, perhaps a parent of the area.
  return !path.empty() && GetPath() == p;
}

std::int64_t MsgDirBase::DirectoryStamp() const {
  // From the directory held open where the platform can: no walk along its path.
  std::int64_t stamp = 0;
  if (dir_file_ != nullptr && dir_file_->ChangeStamp(&stamp) == 0) return stamp;
  FileInfo info;
  if (Os().Stat(os_dir_, &info) != 0) return -1;
  return info.change_stamp;
}

bool MsgDirBase::DirectoryChanged() const {
  const std::int64_t now = DirectoryStamp();
  return now < 0 || now != dir_stamp_;
}

bool MsgDirBase::NumberTaken(std::int32_t number) const {
  // Every letter-case form of the suffix: another station may write "12.MSG" or "12.Msg".
  std::string name = os_dir_ + IntToText(number);
  const std::size_t at = name.size();
  name += kMsgSuffix;
  for (unsigned upper = 0; upper < 8; ++upper) {
    for (unsigned i = 0; i < 3; ++i) {
      const char c = kMsgSuffix[1 + i];
      name[at + 1 + i] = (upper & (1u << i)) != 0 ? static_cast<char>(c - 'a' + 'A') : c;
    }
    if (ExactPathExists(Os(), name)) return true;
  }
  return false;
}

std::string MsgDirBase::MsgFileName(std::int32_t number) const {
  std::string name = GetPath();
  name += IntToText(number);
  name += kMsgSuffix;
  return name;
}

bool MsgDirBase::OpenBase(std::string_view path) { return OpenFiles(path, false); }

bool MsgDirBase::OpenBaseToRead(std::string_view path) { return OpenFiles(path, true); }

bool MsgDirBase::OpenFiles(std::string_view path, bool read_only) {
  ReadOnly = read_only;
  DeniedFile.clear();
  SetOpenFlag(false);
  if (!SetBasePath(path) || !DirExists(Os(), path)) {
    SetError(kMsgDirNoDirectory);
    return false;
  }
  ScanDirectory();
  SetOpenFlag(true);
  return true;
}

bool MsgDirBase::CreateBase(std::string_view path) {
  ReadOnly = false;
  SetOpenFlag(false);
  if (!SetBasePath(path)) return false;
  MakePath(Os(), GetPath());
  // The directory is the base: when it could not be made (a file stands in its place, no
  // rights), say so here rather than fail later at every message.
  if (!DirExists(Os(), GetPath())) {
    SetError(kMsgDirNoDirectory);
    return false;
  }
  ScanDirectory();
  SetOpenFlag(true);
  return true;
}

bool MsgDirBase::BaseExists(std::string_view path) { return DirExists(Os(), path); }

bool MsgDirBase::CommitWrites() {
  // Held messages get their names only once their data is on the disk, so the names may
  // reach the disk at any later moment: the directory's wait is left to a Commit with
  // nothing held.
  const bool held = !held_.empty();
  const bool written = batch_.Commit([this] { return WriteHeld(); });
  if (!written) return false;
  if (held || !dir_unsynced_) return true;
  if (Os().SyncDir(os_dir_) != 0) {
    SetError(kMsgDirWriteFailed);
    return false;
  }
  dir_unsynced_ = false;
  return true;
}

bool MsgDirBase::WriteHeld() {
  if (held_.empty()) return true;
  // Every file's data is on the disk before any of the names: the first that cannot be
  // synced ends the batch there, and so does the first that cannot be named. The writing of
  // all of them is started first, so that the disk takes them together.
  for (const HeldFile& h : held_) h.File->StartSync();
  std::size_t synced = 0;
  while (synced < held_.size() && held_[synced].File->Sync()) ++synced;
  // Publish works on the current message's file.
  std::unique_ptr<FileStream> current = std::move(MsgFile);
  const std::int32_t current_number = unstored_new_;
  const bool current_unnamed = unnamed_;
  const std::int32_t current_msg = GetMsgNum();
  // Another program may take numbers meanwhile: a message then moves on to the next free
  // one, and the messages after it follow above it, so that the names keep their order.
  for (const HeldFile& h : held_) MarkNumber(h.Number, false);
  std::int32_t last = 0;
  std::size_t kept = 0;
  for (HeldFile& h : held_) {
    MsgFile = std::move(h.File);
    unstored_new_ = std::max(h.Number, last == INT32_MAX ? last : last + 1);
    unnamed_ = h.Unnamed;
    MarkNumber(unstored_new_, true);
    if (kept == static_cast<std::size_t>(&h - held_.data()) && kept < synced && Publish()) {
      ++kept;
      last = unstored_new_;
    } else {
      // A file without a name goes with its stream; a hidden one is removed.
      if (!unnamed_) EraseFile(Os(), MsgFile->Name);
      MarkNumber(unstored_new_, false);
    }
    MsgFile.reset();
  }
  SetMsgNum(current_msg);
  MsgFile = std::move(current);
  unstored_new_ = current_number;
  unnamed_ = current_unnamed;
  const bool ok = kept == held_.size();
  held_.clear();
  held_bytes_ = 0;
  batch_.Kept = static_cast<std::int32_t>(kept);
  if (!ok) {
    batch_.Lost = true;
    SetError(kMsgDirWriteFailed);
  }
  return ok;
}

void MsgDirBase::CloseBase() {
  if (IsOpen()) Commit();  // a writer that did not commit still leaves its names on the disk
  dir_unsynced_ = false;
  SetPath("");
  os_dir_.clear();
  dir_file_.reset();
  SetOpenFlag(false);
}

void MsgDirBase::ScanDirectory() {
  NumberMap.fill(0);
  MsgCount = 0;
  HighMsgNum = 0;
  other_case_ = false;
  os_dir_ = OsPath(Os(), GetPath());
  if (os_dir_.empty() || os_dir_.back() != '/') os_dir_ += '/';
  OpenOptions watch;
  watch.directory = true;
  dir_file_.reset();
  if (Os().Open(os_dir_, watch, &dir_file_) != 0) dir_file_.reset();
  dir_stamp_ = DirectoryStamp();  // before the listing: a change while it runs counts
  // Regular files only (read-only ones too): directories and other entries are not
  // messages. Names only: a large area is not read entry by entry for times and sizes nobody
  // uses here. The same listing finds what runs killed while they wrote left behind.
  std::vector<std::string> left_behind;
  ForEachRegularFile(Os(), GetPath() + "*", [&](std::string_view name) {
    if (!WildcardMatch(kMsgScanPattern, name)) {
      if (name.starts_with(kMsgTempPrefix) && name.ends_with(kMsgTempSuffix)) {
        left_behind.emplace_back(name);
      }
      return;
    }
    std::int32_t n = 0;
    const std::string_view stem = name.substr(0, name.find('.'));
    if (!ParseNumber(stem, n) || n <= 0) return;
    // "007.msg" is not message 7, whose file is "7.msg": such a name is no message here.
    if (NumToText(n) != stem) return;
    if (!name.ends_with(kMsgSuffix)) other_case_ = true;
    MarkNumber(n, true);
    // Numbers past the map are not known to MsgExists, but new messages go after them.
    HighMsgNum = std::max(HighMsgNum, n);
  });
  RemoveStaleTempFiles(left_behind);
}

void MsgDirBase::RemoveStaleTempFiles(const std::vector<std::string>& names) {
  // A file of a run that is writing now is only seconds old: only those of an earlier day go.
  if (names.empty() || ReadOnly) return;
  const DateTimeRec now = Os().Now();
  DateTimeRec today;
  today.Day = now.Day;
  today.Month = now.Month;
  today.Year = now.Year;
  for (const std::string& name : names) {
    FileInfo info;
    const std::string path = os_dir_ + name;
    if (Os().Stat(path, &info) != 0) continue;
    DateTimeRec made;
    made.Day = info.modified.Day;
    made.Month = info.modified.Month;
    made.Year = info.modified.Year;
    if (DateToJulianDay(today) - DateToJulianDay(made) >= 2) Os().Remove(path);
  }
}

void MsgDirBase::MarkNumber(std::int32_t number, bool on) {
  if (number < 0 || number >= kMapLimit) return;
  HighMsgNum = std::max(HighMsgNum, number);
  std::uint8_t& byte = NumberMap[number / 8];
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << (number % 8));
  // The count follows the bit, so a number seen twice (12.MSG beside 12.msg) counts once.
  if (on && (byte & bit) == 0) {
    byte |= bit;
    ++MsgCount;
  } else if (!on && (byte & bit) != 0) {
    byte &= static_cast<std::uint8_t>(~bit);
    --MsgCount;
  }
}

bool MsgDirBase::MsgExists(std::int32_t number) {
  if (number < 0 || number >= kMapLimit) return false;
  return (NumberMap[number / 8] & (1u << (number % 8))) != 0;
}

void MsgDirBase::SeekNext() {
  const std::int32_t high = std::min(HighMsgNum, kMapLimit - 1);
  std::int32_t n = std::max(GetMsgNum(), 0);
  while (n < high) {
    if (MsgExists(++n)) {
      SetMsgNum(n);
      return;
    }
  }
  SetMsgNum(0);
}

std::int32_t MsgDirBase::GetHighMsgNum() { return HighMsgNum; }

std::int32_t MsgDirBase::GetMsgCount() { return MsgCount; }

// ---------------------------------------------------------------------------------------
// Messages

void MsgDirBase::DropCurrentMsg() {
  const std::int32_t unstored = MsgFile != nullptr ? unstored_new_ : 0;
  unstored_new_ = 0;
  std::string name;
  if (unstored != 0) name = MsgFile->Name;
  const bool unnamed = unnamed_;
  unnamed_ = false;
  MsgFile.reset();  // a file without a name goes with it
  SetTextStream(nullptr);
  if (unstored != 0 && (unnamed || EraseFile(Os(), name))) MarkNumber(unstored, false);
}

bool MsgDirBase::StartNewMsg() {
  if (MsgFile != nullptr) CloseMsg();
  current_held_ = false;
  if (!IsOpen() || ReadOnly) return false;  // no directory to store into
  // Number 1 is the echomail tossers' high-water mark, never a message of ours.
  // A number found taken is no failed attempt: another writer may be hundreds of messages
  // ahead of what we last saw, and walking past its files is progress.
  std::int32_t n = std::max(HighMsgNum, 1);
  for (;;) {
    if (n == INT32_MAX) return false;
    ++n;
    HighMsgNum = std::max(HighMsgNum, n);  // a failed number stays used
    SetMsgNum(n);
    // Another program may have stored a message under this number since the directory was
    // read: the file is made only when no file of the number exists, in any letter case.
    // The exclusive creation guards the lower-case name that the Linux programs write; the
    // other letter cases are looked for where a program that writes them shares the area,
    // or when the directory has changed since we last looked.
    if ((other_case_ || DirectoryChanged()) && NumberTaken(n)) {
      MarkNumber(n, true);
      continue;
    }
    break;
  }
  // The message is written into a file without a name, or under a hidden name of its own,
  // and takes its number's name only when it is complete (WriteMsg): a run stopped half-way
  // leaves no half message for the tosser to send (and, with no name, nothing at all).
  MsgFile = NewFileStream(os_dir_, stream_mode::kCreateUnnamed);
  unnamed_ = MsgFile->Status == stream_status::kOk;
  for (int attempt = 0; !unnamed_; ++attempt) {
    if (attempt == kCreateAttempts) return false;
    std::string name = os_dir_ + std::string(kMsgTempPrefix);
    for (int i = 0; i < 8; ++i) name += kHexDigits[Os().RandomBelow(16)];
    name += kMsgTempSuffix;
    MsgFile = NewFileStream(name, stream_mode::kCreateNew);
    if (MsgFile->Status == stream_status::kOk) break;
    MsgFile.reset();
    if (!ExactPathExists(Os(), name)) return false;  // not a name clash: the disk refuses
  }
  unstored_new_ = n;
  MarkNumber(n, true);

  SetTextStream(NewMemoryStream());
  if (GetTextStream()->Status != 0) {
    DropCurrentMsg();
    return false;
  }
  CurHeader = MsgFileHeader{};
  SetDatesToNow();
  return true;
}

bool MsgDirBase::WriteMsg() {
  Stream* text = GetTextStream();
  if (MsgFile == nullptr || ReadOnly || text == nullptr) return false;
  // A held message would be named after this one: names are given in number order.
  const bool hold = batch_.On && unstored_new_ != 0 && held_.size() < kHoldFiles;
  if (!hold && !WriteHeld()) return false;
  // Header, text and the closing NUL go out in one write, put together in a buffer kept
  // from message to message: every byte of it is written here.
  std::string& file = file_buf_;
  const std::int32_t text_size = std::max(text->GetSize(), 0);
  file.resize(MsgFileHeader::kSize + static_cast<std::size_t>(text_size) + 1);
  CurHeader.Encode(std::span<std::uint8_t, MsgFileHeader::kSize>(
      reinterpret_cast<std::uint8_t*>(file.data()), MsgFileHeader::kSize));
  file.back() = '\0';
  text->Seek(0);
  bool ok = text_size == 0 || text->Read(file.data() + MsgFileHeader::kSize, text_size);
  MsgFile->ResetStatus();
  MsgFile->Seek(0);
  ok = MsgFile->Write(file.data(), static_cast<std::int32_t>(file.size())) && ok;
  // A file made for this message holds nothing more; an older one may be longer.
  if (unstored_new_ == 0) MsgFile->Truncate();
  MsgFile->Flush();
  if (hold && ok && MsgFile->Status == 0 && text->Status == 0) {
    held_bytes_ += static_cast<std::int64_t>(file.size());
    held_.push_back(HeldFile{std::move(MsgFile), unstored_new_, unnamed_});
    unstored_new_ = 0;
    unnamed_ = false;
    current_held_ = true;
    return true;
  }
  // A full disk must not pass for a stored message; nor may a name reach the disk before
  // the data it names, which a power cut would leave as an empty message.
  if (!ok || MsgFile->Status != 0 || text->Status != 0 || !MsgFile->Sync()) {
    SetError(kMsgDirWriteFailed);
    return false;
  }
  if (unstored_new_ != 0 && !Publish()) {
    SetError(kMsgDirWriteFailed);
    return false;
  }
  unstored_new_ = 0;
  return true;
}

bool MsgDirBase::Publish() {
  // Another program may take the number while the message is written: the next free one is
  // taken then, the file never put over a stored message.
  // The rename itself is the test for the lower-case name: looking first would only widen
  // the gap in which a faster writer takes the number, again and again. Every clash is a
  // message stored meanwhile, so clashes do not use up the attempts; the bound is for names
  // that stay refused.
  std::int32_t n = unstored_new_;
  for (int clashes = 0; clashes < kPublishClashes && n < INT32_MAX; ++clashes) {
    const std::string name = os_dir_ + IntToText(n) + std::string(kMsgSuffix);
    const int err = unnamed_ ? MsgFile->LinkAs(name) : Os().RenameNoReplace(MsgFile->Name, name);
    if (err == 0) {
      MsgFile->Name = name;
      unnamed_ = false;
      dir_unsynced_ = true;
      if (n != unstored_new_) {
        MarkNumber(unstored_new_, false);
        MarkNumber(n, true);
        SetMsgNum(n);
      }
      unstored_new_ = n;
      dir_stamp_ = DirectoryStamp();  // our own new file is no change of another program's
      return true;
    }
    if (err != EEXIST) return false;
    MarkNumber(n, true);
    HighMsgNum = std::max(HighMsgNum, n);
    do {
      ++n;
    } while (n < INT32_MAX && (MsgExists(n) || (other_case_ && NumberTaken(n))));
    HighMsgNum = std::max(HighMsgNum, n);
  }
  return false;
}

bool MsgDirBase::OpenCurrentMsg() {
  WriteHeld();
  current_held_ = false;
  // A closed base has no directory: its names would be taken in the current one.
  if (!IsOpen() || !MsgExists(GetMsgNum())) {
    SetError(kMsgDirNoMessage);
    return false;
  }
  if (MsgFile != nullptr) CloseMsg();
  // A message on read-only media, or a file without write permission, is still read; only
  // a change of it fails then.
  if (!ReadOnly) MsgFile = NewFileStream(MsgFileName(GetMsgNum()), stream_mode::kReadWrite);
  if (ReadOnly || MsgFile->Status != 0) {
    DeniedFile.clear();  // may we read it? that is what counts
    MsgFile = NewFileStream(MsgFileName(GetMsgNum()), stream_mode::kRead);
  }
  if (MsgFile->Status != 0) {
    MsgFile.reset();
    SetError(kMsgDirCannotOpen);
    return false;
  }
  SetTextStream(NewMemoryStream());
  if (GetTextStream()->Status != 0) {
    DropCurrentMsg();
    SetError(kMsgDirCannotOpen);
    return false;
  }
  // A file too short for its header is damaged; it is refused, not read past its end.
  const std::int32_t size = MsgFile->GetSize();
  std::array<std::uint8_t, MsgFileHeader::kSize> header;
  MsgFile->Seek(0);
  if (size < static_cast<std::int32_t>(MsgFileHeader::kSize) ||
      !MsgFile->Read(header.data(), MsgFileHeader::kSize) || MsgFile->Status != 0) {
    DropCurrentMsg();
    SetError(kMsgDirBadFile);
    return false;
  }
  CurHeader = MsgFileHeader::Decode(header);
  return true;
}

bool MsgDirBase::ReadMsg() {
  if (!OpenCurrentMsg()) return false;
  Stream* text = GetTextStream();
  const std::int32_t rest = MsgFile->GetSize() - static_cast<std::int32_t>(MsgFileHeader::kSize);
  if (rest > 0 && !text->CopyFrom(*MsgFile, rest)) {
    DropCurrentMsg();
    SetError(kMsgDirBadFile);
    return false;
  }
  // The terminating NUL is not text; a file that lacks it keeps all of its text.
  if (rest > 0) {
    std::uint8_t last = 1;
    text->Seek(rest - 1);
    text->Read(&last, 1);
    if (last == 0) {
      text->Seek(rest - 1);
      text->Truncate();
    }
  }
  text->Seek(0);
  return true;
}

bool MsgDirBase::CloseMsg() {
  if (MsgFile == nullptr && current_held_) {
    current_held_ = false;
    SetTextStream(nullptr);
    return true;
  }
  if (MsgFile == nullptr) {
    SetError(kMsgDirNotOpen);
    return false;
  }
  DropCurrentMsg();
  return true;
}

// ---------------------------------------------------------------------------------------
// Header fields

std::string MsgDirBase::GetFrom() { return GetField(CurHeader.FromUserName); }
std::string MsgDirBase::GetTo() { return GetField(CurHeader.ToUserName); }
std::string MsgDirBase::GetSubject() { return GetField(CurHeader.Subject); }

void MsgDirBase::SetFrom(std::string_view name) { SetField(CurHeader.FromUserName, name); }
void MsgDirBase::SetTo(std::string_view name) { SetField(CurHeader.ToUserName, name); }
void MsgDirBase::SetSubject(std::string_view subject) { SetField(CurHeader.Subject, subject); }

void MsgDirBase::GetOrigAddr(FidoAddress& address) {
  ClearAddress(address);
  address.Net = static_cast<std::int16_t>(CurHeader.OrigNet);
  address.Node = static_cast<std::int16_t>(CurHeader.OrigNode);
  MessageBase::GetOrigAddr(address);
  if (address.Zone == 0) address.Zone = DefaultZone;
}

void MsgDirBase::GetDestAddr(FidoAddress& address) {
  ClearAddress(address);
  address.Net = static_cast<std::int16_t>(CurHeader.DestNet);
  address.Node = static_cast<std::int16_t>(CurHeader.DestNode);
  MessageBase::GetDestAddr(address);
  if (address.Zone == 0) address.Zone = DefaultZone;
}

void MsgDirBase::PlaceOrigAddr(const FidoAddress& address, std::string_view serial) {
  MessageBase::PlaceOrigAddr(address, serial);
  CurHeader.OrigNet = static_cast<std::uint16_t>(address.Net);
  CurHeader.OrigNode = static_cast<std::uint16_t>(address.Node);
}

void MsgDirBase::SetDestAddr(const FidoAddress& address) {
  MessageBase::SetDestAddr(address);
  CurHeader.DestNet = static_cast<std::uint16_t>(address.Net);
  CurHeader.DestNode = static_cast<std::uint16_t>(address.Node);
}

bool MsgDirBase::IsAttr(std::uint32_t attr) {
  const std::uint16_t bit = MsgDirAttrBit(attr);
  return bit != 0 && (CurHeader.Attribute & bit) != 0;
}

void MsgDirBase::SetAttr(std::uint32_t attr, bool on) {
  const std::uint16_t bit = MsgDirAttrBit(attr);
  if (bit == 0) return;
  if (on) {
    CurHeader.Attribute |= bit;
  } else {
    CurHeader.Attribute &= static_cast<std::uint16_t>(~bit);
  }
}

void MsgDirBase::GetDateWritten(DateTimeRec& date) {
  ParseMsgDirDate(GetField(CurHeader.DateTime), date);
}

void MsgDirBase::GetDateArrived(DateTimeRec& date) { StampToDateTime(CurHeader.DateArrived, date); }

void MsgDirBase::SetDateWritten(const DateTimeRec& date) {
  SetField(CurHeader.DateTime, MsgDirDateText(date));
  DateTimeToStamp(date, CurHeader.DateWritten);
}

void MsgDirBase::SetDateArrived(const DateTimeRec& date) {
  DateTimeToStamp(date, CurHeader.DateArrived);
}

// ---------------------------------------------------------------------------------------
// Last-read pointers: one word per user at offset 2 x user.

}  // namespace tovik

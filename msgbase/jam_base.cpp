#include "msgbase/jam_base.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "msgbase/base_files.h"
#include "msgbase/jam_subfields.h"
#include "msgbase/le.h"
#include "msgbase/message_text.h"
#include "support/paths.h"
#include "support/retry.h"

namespace tovik {

namespace {

constexpr std::int32_t kOpenMode = stream_mode::kReadWrite | stream_mode::kDenyWrite;
// A file open for reading only gets a read lock on its first byte.
constexpr std::int32_t kReadMode = stream_mode::kRead | stream_mode::kDenyWrite;
// Exclusive: a base that another program created a moment ago is never emptied.
constexpr std::int64_t kMaxPos = std::numeric_limits<std::int32_t>::max();
// Offsets and lengths in the files are unsigned 32-bit: each file may grow to 4 GiB.
constexpr std::int64_t kMaxFileSize = std::numeric_limits<std::uint32_t>::max();
// The room a batch of held messages is given: a posting writes its batch once it holds a
// megabyte, or 256 messages; a header of 76 bytes and its subfields take a few hundred.
constexpr std::size_t kHeldTextRoom = (std::size_t{1} << 20) + (std::size_t{1} << 16);
constexpr std::size_t kHeldMessages = 256;
constexpr std::size_t kHeldHeaderBytes = 512;

std::string CutName(std::string_view text) {
  return std::string(text.substr(0, std::min(text.size(), kJamMaxNameLength)));
}

}  // namespace

JamBase::JamBase(Platform& os) : MessageBase(os) {}

JamBase::~JamBase() {
  CloseMsg();
  CloseBase();
}

bool JamBase::AllOpen() const {
  return HeaderFile != nullptr && IndexFile != nullptr && TextDataFile != nullptr;
}

void JamBase::ResetStreams() {
  for (FileStream* f :
       {HeaderFile.get(), IndexFile.get(), TextDataFile.get(), LastReadFile.get()}) {
    if (f != nullptr) f->ResetStatus();
  }
}

void JamBase::DropStreams() {
  DropHeld();
  TextDataFile.reset();
  IndexFile.reset();
  HeaderFile.reset();  // releases the lock
  LastReadFile.reset();
}

void JamBase::SetBasePath(std::string_view path) {
  std::string p(path);
  if (p.empty() || p.back() != '.') p += '.';
  SetPath(p);
}

// ---------------------------------------------------------------------------------------
// Opening, creating, closing

bool JamBase::OpenBase(std::string_view path) { return OpenFiles(path, false); }

bool JamBase::OpenBaseToRead(std::string_view path) { return OpenFiles(path, true); }

bool JamBase::OpenFiles(std::string_view path, bool read_only) {
  if (HeaderFile != nullptr) CloseBase();
  SetOpenFlag(false);
  ReadOnly = read_only;
  DeniedFile.clear();
  SetBasePath(path);
  const std::string header_name = GetPath() + std::string(kJamHeaderSuffix);
  const std::string index_name = GetPath() + std::string(kJamIndexSuffix);
  const std::string text_name = GetPath() + std::string(kJamTextSuffix);
  const std::string last_read_name = GetPath() + std::string(kJamLastReadSuffix);
  auto fail = [this](std::int32_t code) {
    SetError(code);
    DropStreams();
    SetPath("");
    return false;
  };
  if (path.empty() || !FileExists(Os(), header_name)) return fail(kJamNoHeaderFile);
  if (!FileExists(Os(), index_name)) return fail(kJamNoIndexFile);
  if (!FileExists(Os(), text_name)) return fail(kJamNoTextFile);

  const std::int32_t mode = read_only ? kReadMode : kOpenMode;
  HeaderFile = NewFileStream(header_name, mode);
  if (HeaderFile->Status != 0) return fail(kJamHeaderNotOpened);
  IndexFile = NewFileStream(index_name, mode);
  if (IndexFile->Status != 0) return fail(kJamIndexNotOpened);
  TextDataFile = NewFileStream(text_name, mode);
  if (TextDataFile->Status != 0) return fail(kJamTextNotOpened);
  // Other programs lock this byte around every change; while it is ours, the base is ours.
  // Nothing is created or read before it is held.
  if (HeaderFile->LockFirstByte(kHeldWaitMs) != io::kOk) return fail(kJamHeaderNotOpened);

  std::array<std::uint8_t, JamBaseHeader::kSize> raw{};
  const std::int64_t header_file_size = HeaderFile->SizeOfFile();
  if (header_file_size < static_cast<std::int64_t>(JamBaseHeader::kSize) ||
      header_file_size > kMaxFileSize) {
    return fail(kJamBadBase);
  }
  HeaderFile->Seek(0);
  if (!HeaderFile->Read(raw.data(), JamBaseHeader::kSize)) return fail(kJamReadFailed);
  BaseHeader = JamBaseHeader::Decode(raw);
  // A header file without the signature is some other file under a JAM name: what we would
  // append to it is lost to every JAM reader, and what it holds is damaged by the appending.
  if (BaseHeader.Signature != kJamSignature) return fail(kJamBadBase);
  // A torn last index record (another program cut short) would put every new record off
  // its place, and numbers must stay within 32 bits.
  const std::int32_t records = IndexRecords();
  if (records < 0 || static_cast<std::int64_t>(BaseHeader.BaseMsgNum) + records > kMaxPos) {
    return fail(kJamBadBase);
  }

  // A base made by the hpt tosser has no last-read file: it holds no messages, so it is made
  // rather than taking the base for missing. Only a base found sound gets one, and only one
  // opened to be written.
  if (read_only) {
    LastReadFile = NewFileStream(last_read_name, stream_mode::kRead);
    if (LastReadFile->Status != 0) {
      LastReadFile.reset();  // no last-read records, which a reader can do without
      DeniedFile.clear();
    }
  } else if (LastReadFile = NewFileStream(last_read_name, stream_mode::kReadWrite);
             LastReadFile->Status != 0) {
    LastReadFile = NewFileStream(last_read_name, stream_mode::kCreateNew);
    if (LastReadFile->Status != 0) return fail(kJamNoLastRead);
  }
  header_dirty_ = false;
  SetMsgNum(0);
  SetOpenFlag(true);
  return true;
}

bool JamBase::CreateBase(std::string_view path) {
  if (HeaderFile != nullptr) CloseBase();
  SetOpenFlag(false);
  ReadOnly = false;
  SetBasePath(path);
  const std::string names[4] = {
      GetPath() + std::string(kJamHeaderSuffix), GetPath() + std::string(kJamIndexSuffix),
      GetPath() + std::string(kJamTextSuffix), GetPath() + std::string(kJamLastReadSuffix)};
  bool made[4] = {false, false, false, false};
  auto fail = [&](std::int32_t code) {
    SetError(code);
    DropStreams();
    // Only files this call made, empty, are removed, so no half base is left behind.
    for (int i = 0; i < 4; ++i) {
      if (made[i]) EraseFile(Os(), names[i]);
    }
    return false;
  };
  if (path.empty()) return fail(kJamHeaderNotCreated);
  std::vector<std::string> made_dirs;
  MakePath(Os(), ExtractDirectory(Os(), path), &made_dirs);

  HeaderFile = NewBaseFile(names[0], &made[0]);
  if (HeaderFile->Status != 0) return fail(kJamHeaderNotCreated);
  if (HeaderFile->LockFirstByte(kHeldWaitMs) != io::kOk) {
    made[0] = false;  // someone opened our fresh file at once and holds it: theirs now
    return fail(kJamHeaderNotCreated);
  }
  IndexFile = NewBaseFile(names[1], &made[1]);
  if (IndexFile->Status != 0) return fail(kJamIndexNotCreated);
  TextDataFile = NewBaseFile(names[2], &made[2]);
  if (TextDataFile->Status != 0) return fail(kJamTextNotCreated);
  // A file that was there is taken over only when it holds nothing, under the lock: not a
  // byte of another base is ever written over.
  const std::int64_t sizes[3] = {HeaderFile->SizeOfFile(), IndexFile->SizeOfFile(),
                                 TextDataFile->SizeOfFile()};
  if (sizes[0] != 0 || sizes[1] != 0 || sizes[2] != 0) {
    // A file we made that holds bytes now is another writer's, which made the base while we
    // waited for the lock.
    for (int i = 0; i < 3; ++i) made[i] = made[i] && sizes[i] == 0;
    return fail(kJamHeaderNotCreated);
  }
  // A last-read file left from an earlier base keeps its records.
  LastReadFile = NewFileStream(names[3], stream_mode::kReadWrite);
  if (LastReadFile->Status != 0) {
    LastReadFile = NewFileStream(names[3], stream_mode::kCreateNew);
    if (LastReadFile->Status != 0) return fail(kJamNoLastRead);
    made[3] = true;
  }

  // Every name is on the disk before a byte is written: a power cut meanwhile leaves empty
  // files (made afresh by the next run, see EmptyRemains) or a whole new base, never a
  // header without the files it needs. The directories made for them are waited for with them.
  SyncMadeDirs(Os(), made_dirs);
  if (!SyncDirOf(Os(), names[0])) return fail(kJamHeaderNotCreated);

  BaseHeader = JamBaseHeader{};
  DateTimeRec now;
  now = Os().Now();
  DateTimeToUnix(now, BaseHeader.DateCreated);
  if (!WriteBaseHeader() || !SyncFile(*HeaderFile, kJamWriteFailed))
    return fail(kJamHeaderNotCreated);
  header_dirty_ = false;
  SetMsgNum(0);
  SetOpenFlag(true);
  return true;
}

bool JamBase::BaseExists(std::string_view path) {
  // Any one of the message files makes it a base: a new base must never be made over the
  // messages that are there. The last-read file holds none.
  std::string p(path);
  if (p.empty() || p.back() != '.') p += '.';
  for (std::string_view suffix : {kJamHeaderSuffix, kJamIndexSuffix, kJamTextSuffix}) {
    if (FileExists(Os(), p + std::string(suffix))) return true;
  }
  return false;
}

bool JamBase::EmptyRemains(std::string_view path) {
  std::string p(path);
  if (p.empty() || p.back() != '.') p += '.';
  return OnlyEmptyFiles(Os(), p, {kJamHeaderSuffix, kJamIndexSuffix, kJamTextSuffix});
}

bool JamBase::CommitWrites() {
  if (!AllOpen() || ReadOnly) return true;
  // The base header that counts held messages is written once their texts, headers and
  // records are on the disk, so it may reach the disk at any later moment: its own wait is
  // left to the next sync of the header file, the next batch's or that of a Commit with
  // nothing held.
  const bool held = !held_.empty();
  const bool written = batch_.Commit([this] { return WriteHeld(); });
  if (!written) return false;
  ResetStreams();
  if (held) return true;
  if (header_dirty_) {
    if (!WriteBaseHeader()) {
      SetError(kJamWriteFailed);
      return false;
    }
    header_dirty_ = false;
  }
  return SyncFiles({TextDataFile.get(), HeaderFile.get(), IndexFile.get()}, kJamWriteFailed);
}

bool JamBase::WriteBaseHeader() {
  std::array<std::uint8_t, JamBaseHeader::kSize> raw{};
  BaseHeader.Encode(raw);
  HeaderFile->ResetStatus();
  HeaderFile->Seek(0);
  return HeaderFile->Write(raw.data(), JamBaseHeader::kSize) && HeaderFile->Status == 0;
}

std::int64_t JamBase::SizeWithHeld(FileStream& file, std::int64_t held_at, std::size_t held) {
  if (held_.empty()) return file.SizeOfFile();
  return held_at + static_cast<std::int64_t>(held);
}

void JamBase::DropHeld() {
  held_.clear();
  held_text_.clear();
  held_header_.clear();
  held_index_.clear();
}

bool JamBase::WriteHeldRun(std::size_t from, std::size_t to) {
  const std::size_t text_from = from == 0 ? 0 : held_[from - 1].Text;
  const std::size_t header_from = from == 0 ? 0 : held_[from - 1].Header;
  const std::size_t text_to = held_[to - 1].Text;
  const std::size_t header_to = held_[to - 1].Header;
  const std::int64_t text_at = held_text_at_ + static_cast<std::int64_t>(text_from);
  const std::int64_t header_at = held_header_at_ + static_cast<std::int64_t>(header_from);
  const std::int64_t index_at =
      held_index_at_ + static_cast<std::int64_t>(from * JamIndexRecord::kSize);
  auto put = [](FileStream& file, std::int64_t at, const char* data, std::size_t count) {
    file.SeekTo(at);
    return file.Write(data, static_cast<std::int32_t>(count)) && file.Status == 0;
  };
  ResetStreams();
  const bool text = text_to > text_from;
  bool ok =
      !text || put(*TextDataFile, text_at, held_text_.data() + text_from, text_to - text_from);
  ok =
      ok && put(*HeaderFile, header_at, held_header_.data() + header_from, header_to - header_from);
  // Texts and headers have no order between them; the records that point at them do.
  ok = ok && SyncFiles({TextDataFile.get(), HeaderFile.get()}, kJamWriteFailed);
  ok = ok && put(*IndexFile, index_at, held_index_.data() + from * JamIndexRecord::kSize,
                 (to - from) * JamIndexRecord::kSize);
  ok = ok && SyncFile(*IndexFile, kJamWriteFailed);
  auto counted = [this](std::size_t messages) {
    JamBaseHeader h = held_from_;
    h.ActiveMsgs += static_cast<std::uint32_t>(messages);
    h.ModCounter += static_cast<std::uint32_t>(messages);
    return h;
  };
  BaseHeader = counted(to);
  ok = ok && WriteBaseHeader();
  if (ok) return true;
  BaseHeader = counted(from);
  header_dirty_ = !WriteBaseHeader();
  CutBack(header_at, index_at, text_at);
  return false;
}

bool JamBase::WriteHeld() {
  if (held_.empty() || batch_.Writing) return true;
  const bool ok = batch_.Write(
      held_.size(), [this](std::size_t from, std::size_t to) { return WriteHeldRun(from, to); });
  if (ok) {
    header_dirty_ = false;
  } else {
    SetMsgNum(0);
    CurHdrOffset = 0;
    SetError(kJamWriteFailed);
  }
  DropHeld();
  return ok;
}

void JamBase::CloseBase() {
  if (!AllOpen()) {
    DropStreams();
    SetOpenFlag(false);
    return;
  }
  CloseMsg();
  ResetStreams();
  // A base that was only read is left as it was, to the byte and to the file time. A writer
  // that did not commit still leaves its messages on the disk.
  CommitWrites();
  header_dirty_ = false;
  DropStreams();
  SetOpenFlag(false);
}

// ---------------------------------------------------------------------------------------
// Numbers. Record i of the index is number base + i, deleted records included, so numbers
// run to base + records - 1 whatever the active count says.

std::int32_t JamBase::IndexRecords() {
  if (IndexFile == nullptr) return -1;
  if (!held_.empty()) {
    return static_cast<std::int32_t>(
        (held_index_at_ + static_cast<std::int64_t>(held_index_.size())) / JamIndexRecord::kSize);
  }
  IndexFile->ResetStatus();
  const std::int64_t size = IndexFile->SizeOfFile();
  if (size < 0 || size > kMaxFileSize || size % JamIndexRecord::kSize != 0) return -1;
  return static_cast<std::int32_t>(size / JamIndexRecord::kSize);
}

bool JamBase::ReadIndexRecord(std::int32_t number, JamIndexRecord& record) {
  if (!AllOpen()) return false;
  WriteHeld();
  const std::int64_t i = static_cast<std::int64_t>(number) - BaseHeader.BaseMsgNum;
  const std::int32_t records = IndexRecords();
  if (i < 0 || records < 0 || i >= records) return false;
  std::array<std::uint8_t, JamIndexRecord::kSize> raw{};
  IndexFile->SeekTo(i * static_cast<std::int64_t>(JamIndexRecord::kSize));
  if (!IndexFile->Read(raw.data(), JamIndexRecord::kSize)) return false;
  record = JamIndexRecord::Decode(raw);
  return true;
}

bool JamBase::MsgExists(std::int32_t number) {
  JamIndexRecord record;
  return ReadIndexRecord(number, record) && record.HdrOffset != kJamDeleted;
}

void JamBase::SeekNext() {
  const std::int64_t below_first = static_cast<std::int64_t>(BaseHeader.BaseMsgNum) - 1;
  if (GetMsgNum() < below_first && below_first <= kMaxPos) {
    SetMsgNum(static_cast<std::int32_t>(below_first));
  }
  MessageBase::SeekNext();
}

std::int32_t JamBase::GetHighMsgNum() {
  const std::int32_t records = AllOpen() ? IndexRecords() : -1;
  if (records <= 0) return records < 0 ? 0 : static_cast<std::int32_t>(BaseHeader.BaseMsgNum) - 1;
  return static_cast<std::int32_t>(std::min<std::int64_t>(
      kMaxPos, static_cast<std::int64_t>(BaseHeader.BaseMsgNum) + records - 1));
}

std::int32_t JamBase::GetMsgCount() {
  if (!AllOpen()) return 0;
  return static_cast<std::int32_t>(std::min<std::int64_t>(kMaxPos, BaseHeader.ActiveMsgs));
}

// ---------------------------------------------------------------------------------------
// Reading

bool JamBase::LoadMessage() {
  CloseMsg();
  WriteHeld();
  if (!AllOpen()) {
    SetError(kJamReadFailed);
    return false;
  }
  ResetStreams();
  const std::int32_t number = GetMsgNum();
  JamIndexRecord record;
  JamMsgHeader header;
  if (!ReadStoredHeader(number, record, header)) return false;
  auto has = [&](std::uint32_t attr) {
    const std::uint32_t bit = JamAttrBit(attr);
    return bit != 0 && (header.Attribute & bit) != 0;
  };
  // Every subfield must end inside the header's subfields before any of them is used.
  if (!DecodeJamSubfields(std::span<const std::uint8_t>(CurSubfields.data(), header.SubfieldLen),
                          has(kMsgFileAttached), has(kMsgFileRequest), stored_)) {
    SetError(kJamReadFailed);
    return false;
  }
  CurHeader = header;
  CurHdrOffset = record.HdrOffset;
  CurIndex = record;
  CurIndexPos =
      static_cast<std::uint32_t>((number - BaseHeader.BaseMsgNum) * JamIndexRecord::kSize);
  HdrOrig = stored_.Orig;
  HdrDest = stored_.Dest;
  HdrFrom = CutText(stored_.From);
  HdrTo = CutText(stored_.To);
  HdrSubject = CutText(stored_.Subject);
  return RebuildText();
}

bool JamBase::ReadStoredHeader(std::int32_t number, JamIndexRecord& record, JamMsgHeader& header) {
  if (!ReadIndexRecord(number, record)) {
    SetError(kJamReadFailed);
    return false;
  }
  const std::int64_t header_size = HeaderFile->SizeOfFile();
  const std::int64_t text_size = TextDataFile->SizeOfFile();
  if (header_size < 0 || text_size < 0) {
    SetError(kJamReadFailed);
    return false;
  }
  // The header must lie whole past the base header and inside the file.
  if (record.HdrOffset < JamBaseHeader::kSize ||
      static_cast<std::int64_t>(record.HdrOffset) + static_cast<std::int64_t>(JamMsgHeader::kSize) >
          header_size) {
    SetError(kJamBadHeaderOffset);
    return false;
  }
  std::array<std::uint8_t, JamMsgHeader::kSize> raw{};
  HeaderFile->SeekTo(record.HdrOffset);
  if (!HeaderFile->Read(raw.data(), JamMsgHeader::kSize)) {
    SetError(kJamReadFailed);
    return false;
  }
  header = JamMsgHeader::Decode(raw);
  const std::int64_t room_left =
      header_size - record.HdrOffset - static_cast<std::int64_t>(JamMsgHeader::kSize);
  if (header.Signature != kJamSignature || header.SubfieldLen > kJamSubfieldRoom ||
      header.SubfieldLen > room_left) {
    SetError(kJamReadFailed);
    return false;
  }
  if (header.SubfieldLen > 0 &&
      !HeaderFile->Read(CurSubfields.data(), static_cast<std::int32_t>(header.SubfieldLen))) {
    SetError(kJamReadFailed);
    return false;
  }
  // A text longer than a stream can hold is no message text either.
  if (static_cast<std::int64_t>(header.TextOffset) + header.TextLen > text_size ||
      header.TextLen > kMaxPos) {
    SetError(kJamBadTextOffset);
    return false;
  }
  return true;
}

bool JamBase::RebuildText() {
  SetTextStream(NewMemoryStream());
  Stream& text = *GetTextStream();
  // Lines are put into the text whole: a long SEEN-BY or PATH line read from a base must not
  // lose its end.
  auto put_lines = [&](const std::vector<JamLine>& lines) {
    std::string& out = lines_buf_;
    out.clear();
    for (const JamLine& line : lines) {
      out += line.Prefix;
      out += line.Data;
      out += kLineEnd;
    }
    if (!out.empty()) text.WriteText(out);
  };
  put_lines(stored_.Control);
  TextDataFile->SeekTo(CurHeader.TextOffset);
  if (CurHeader.TextLen > 0 &&
      !text.CopyFrom(*TextDataFile, static_cast<std::int32_t>(CurHeader.TextLen))) {
    SetTextStream(nullptr);
    SetError(kJamReadFailed);
    return false;
  }
  put_lines(stored_.Trailer);

  // The MSGID is an identifier: it stays as stored, whatever address it names (the header's
  // addresses are given by the address getters).
  // JAM keeps no netmail control lines: a netmail message (by its area, or by its own type
  // bit, as in a base that other programs share) gets them back from the address subfields.
  const bool netmail = TestAreaFlag(AreaNetmail) || (CurHeader.Attribute & jam_attr::kTypeNet) != 0;
  if (netmail && HdrOrig.Zone != 0 && HdrDest.Zone != 0) {
    ReplaceControlLine(kIntlPrefix, IntlLine(HdrDest, HdrOrig));
    if (HdrOrig.Point != 0) ReplaceControlLine(kFmptPrefix, FmptLine(HdrOrig.Point));
    if (HdrDest.Point != 0) ReplaceControlLine(kToptPrefix, ToptLine(HdrDest.Point));
  }
  SeekText(0);
  return true;
}

bool JamBase::ReadMsg() { return LoadMessage(); }

bool JamBase::CloseMsg() {
  if (GetTextStream() == nullptr) return false;
  SetTextStream(nullptr);
  return true;
}

// ---------------------------------------------------------------------------------------
// Header fields

std::string JamBase::GetFrom() { return HdrFrom; }
std::string JamBase::GetTo() { return HdrTo; }
std::string JamBase::GetSubject() { return HdrSubject; }

void JamBase::SetFrom(std::string_view name) { HdrFrom = CutName(name); }
void JamBase::SetTo(std::string_view name) { HdrTo = CutName(name); }
void JamBase::SetSubject(std::string_view subject) { HdrSubject = CutName(subject); }

// The addresses are the header's: the ones given for the message being made, or those of its
// address subfields. Only a message stored without them is taken at its control lines' word.
void JamBase::GetOrigAddr(FidoAddress& address) {
  address = HeaderOrig ? *HeaderOrig : HdrOrig;
  if (HeaderOrig || !IsNoAddress(address)) return;
  ClearAddress(address);
  MessageBase::GetOrigAddr(address);
}

void JamBase::GetDestAddr(FidoAddress& address) {
  address = HeaderDest ? *HeaderDest : HdrDest;
  if (HeaderDest || !IsNoAddress(address)) return;
  ClearAddress(address);
  MessageBase::GetDestAddr(address);
}

bool JamBase::IsAttr(std::uint32_t attr) {
  const std::uint32_t bit = JamAttrBit(attr);
  return bit != 0 && (CurHeader.Attribute & bit) != 0;
}

void JamBase::SetAttr(std::uint32_t attr, bool on) {
  const std::uint32_t bit = JamAttrBit(attr);
  if (bit == 0) return;
  if (on) {
    CurHeader.Attribute |= bit;
  } else {
    CurHeader.Attribute &= ~bit;
  }
}

void JamBase::GetDateWritten(DateTimeRec& date) { UnixToDateTime(CurHeader.DateWritten, date); }
void JamBase::GetDateArrived(DateTimeRec& date) { UnixToDateTime(CurHeader.DateProcessed, date); }
void JamBase::SetDateWritten(const DateTimeRec& date) {
  DateTimeToUnix(date, CurHeader.DateWritten);
}
void JamBase::SetDateArrived(const DateTimeRec& date) {
  DateTimeToUnix(date, CurHeader.DateProcessed);
}

// ---------------------------------------------------------------------------------------
// Writing

bool JamBase::StartNewMsg() {
  CloseMsg();
  if (!AllOpen() || ReadOnly) return false;
  ResetStreams();
  const std::int32_t records = IndexRecords();
  if (records < 0 || static_cast<std::int64_t>(BaseHeader.BaseMsgNum) + records > kMaxPos) {
    SetError(kJamReadFailed);
    return false;
  }
  // The number its index record will have; the active count is raised only once the
  // message is stored.
  SetMsgNum(static_cast<std::int32_t>(BaseHeader.BaseMsgNum + records));
  CurHeader = JamMsgHeader{};
  CurHeader.MessageNumber = static_cast<std::uint32_t>(GetMsgNum());
  ClearAddress(HdrOrig);
  ClearAddress(HdrDest);
  HdrFrom.clear();
  HdrTo.clear();
  HdrSubject.clear();
  CurHdrOffset = 0;
  CurIndex = JamIndexRecord{};
  CurIndexPos = static_cast<std::uint32_t>(records) * JamIndexRecord::kSize;
  SetTextStream(NewMemoryStream());
  SetDatesToNow();
  return true;
}

void JamBase::CutBack(std::int64_t header_size, std::int64_t index_size, std::int64_t text_size) {
  const std::pair<FileStream*, std::int64_t> files[] = {{IndexFile.get(), index_size},
                                                        {HeaderFile.get(), header_size},
                                                        {TextDataFile.get(), text_size}};
  for (const auto& [file, size] : files) {
    file->ResetStatus();
    file->SeekTo(size);
    file->Truncate();
  }
}

bool JamBase::WriteMsg() {
  Stream* text = GetTextStream();
  if (!AllOpen() || ReadOnly || text == nullptr) return false;
  if (!batch_.On && !WriteHeld()) return false;
  ResetStreams();
  const std::string_view whole = SplitWholeText(*text);
  // The header addresses are the ones given for the header (a message read keeps its own).
  if (HeaderOrig) HdrOrig = *HeaderOrig;
  if (HeaderDest) HdrDest = *HeaderDest;

  // A held message's body goes straight where it waits for the write; it is taken back
  // there when the message cannot be stored.
  std::string& body = batch_.On ? held_text_ : body_;
  if (!batch_.On) body.clear();
  // A second message held makes a batch: room for the whole of it is taken at once, and kept
  // for the batches after it (pages not written to cost nothing).
  if (batch_.On && !held_.empty() && held_text_.capacity() < kHeldTextRoom) {
    held_text_.reserve(kHeldTextRoom);
    held_header_.reserve(kHeldMessages * kHeldHeaderBytes);
    held_index_.reserve(kHeldMessages * JamIndexRecord::kSize);
    held_.reserve(kHeldMessages);
  }
  const std::size_t body_from = body.size();
  const JamHeaderFields fields{HdrFrom,
                               HdrTo,
                               HdrSubject,
                               HdrOrig,
                               HdrDest,
                               IsAttr(kMsgFileAttached),
                               IsAttr(kMsgFileRequest)};
  const bool fits = BuildJamSubfields(fields, whole, split_.Lines, subfields_, body);
  if (plain_body_ && split_.BodyStart < whole.size()) {
    const std::string_view rest = whole.substr(split_.BodyStart);
    body += rest;
    if (rest.back() != kLineEnd) body += kLineEnd;
  }
  CurHeader.MsgIdCrc = subfields_.MsgIdCrc;
  CurHeader.ReplyCrc = subfields_.ReplyCrc;
  const std::size_t body_size = body.size() - body_from;
  auto refuse = [&](std::int32_t error) {
    body.resize(body_from);
    SetError(error);
    return false;
  };
  if (!fits) return refuse(kJamNoRoom);
  SetAttr(jam_attr::kTypeEcho, TestAreaFlag(AreaEchomail));
  SetAttr(jam_attr::kTypeNet, TestAreaFlag(AreaNetmail));
  SetAttr(jam_attr::kTypeLocal, TestAreaFlag(AreaLocal));

  JamPlace place;
  if (!PlaceMessage(body_from, body_size, place)) return refuse(kJamWriteFailed);
  // The number that matches the record's place, whatever the active count says.
  CurHeader.Signature = kJamSignature;
  CurHeader.Revision = 1;
  CurHeader.SubfieldLen = static_cast<std::uint32_t>(subfields_.Bytes.size());
  CurHeader.MessageNumber = static_cast<std::uint32_t>(place.Number);
  CurHeader.TextOffset = static_cast<std::uint32_t>(place.Text);
  CurHeader.TextLen = static_cast<std::uint32_t>(body_size);
  const JamIndexRecord record{JamNameCrc(HdrTo), static_cast<std::uint32_t>(place.Header)};
  std::array<std::uint8_t, JamIndexRecord::kSize> index{};
  record.Encode(index);
  if (batch_.On) {
    if (text->Status != 0) return refuse(kJamWriteFailed);
    HoldMessage(place, index);
  } else {
    header_buf_.clear();
    AppendHeader(header_buf_);
    if (!WriteNow(body_, header_buf_, index, place.Header, place.Index, place.Text)) return false;
  }
  SetMsgNum(static_cast<std::int32_t>(place.Number));
  CurHdrOffset = static_cast<std::uint32_t>(place.Header);
  CurIndex = record;
  CurIndexPos = static_cast<std::uint32_t>(place.Index);
  header_dirty_ = batch_.On;
  return true;
}

std::string_view JamBase::SplitWholeText(Stream& text) {
  // The whole text at once; lines end at CR (CR LF as one), NUL or the end, and are kept
  // whole however long they are. Every byte is read over: only growth is cleared.
  // A text kept in one piece is split where it is.
  std::string_view whole = text.InOnePiece();
  if (whole.empty()) {
    all_.resize(static_cast<std::size_t>(std::max(0, text.GetSize())));
    text.Seek(0);
    if (!all_.empty()) text.Read(all_.data(), static_cast<std::int32_t>(all_.size()));
    whole = all_;
  }
  // The body is split into lines only when some of them may become subfields.
  SplitStoredText(whole, split_, StoredLines::kControl);
  plain_body_ = PlainJamBody(whole.substr(split_.BodyStart));
  if (!plain_body_) SplitStoredText(whole, split_);
  return whole;
}

bool JamBase::PlaceMessage(std::size_t held_text, std::size_t body_size, JamPlace& place) {
  place.Header = SizeWithHeld(*HeaderFile, held_header_at_, held_header_.size());
  place.Index = SizeWithHeld(*IndexFile, held_index_at_, held_index_.size());
  place.Text = SizeWithHeld(*TextDataFile, held_text_at_, held_text);
  place.Number =
      static_cast<std::int64_t>(BaseHeader.BaseMsgNum) + place.Index / JamIndexRecord::kSize;
  const auto header_bytes =
      static_cast<std::int64_t>(JamMsgHeader::kSize + subfields_.Bytes.size());
  return place.Header >= static_cast<std::int64_t>(JamBaseHeader::kSize) && place.Index >= 0 &&
         place.Text >= 0 && place.Index % JamIndexRecord::kSize == 0 && place.Number <= kMaxPos &&
         place.Header + header_bytes <= kMaxFileSize &&
         place.Text + static_cast<std::int64_t>(body_size) <= kMaxFileSize &&
         place.Index + static_cast<std::int64_t>(JamIndexRecord::kSize) <= kMaxFileSize;
}

void JamBase::AppendHeader(std::string& out) const {
  const std::size_t at = out.size();
  out.resize(at + JamMsgHeader::kSize);
  CurHeader.Encode(std::span<std::uint8_t, JamMsgHeader::kSize>(
      reinterpret_cast<std::uint8_t*>(out.data() + at), JamMsgHeader::kSize));
  out += subfields_.Bytes;
}

void JamBase::HoldMessage(const JamPlace& place,
                          const std::array<std::uint8_t, JamIndexRecord::kSize>& index) {
  if (held_.empty()) {
    held_from_ = BaseHeader;
    held_text_at_ = place.Text;
    held_header_at_ = place.Header;
    held_index_at_ = place.Index;
  }
  AppendHeader(held_header_);
  held_index_.append(reinterpret_cast<const char*>(index.data()), index.size());
  held_.push_back(HeldEnds{held_text_.size(), held_header_.size()});
  ++BaseHeader.ActiveMsgs;
  ++BaseHeader.ModCounter;
}

bool JamBase::WriteNow(const std::string& body, const std::string& header,
                       const std::array<std::uint8_t, JamIndexRecord::kSize>& index,
                       std::int64_t header_size, std::int64_t index_size, std::int64_t text_size) {
  Stream* text = GetTextStream();

  // Text, then header, then the index record: until the record is there no reader sees the
  // message, and a record never points at a header or text that is not there. The base
  // header that counts the message goes last, at once: a run killed later must not leave a
  // base whose count and modification counter miss messages that are there.
  // At a power cut the disk keeps any of the writes not yet synced, in any order: text and
  // header are synced before the record is written, and the record before the base header,
  // which waits for the next sync (Commit).
  TextDataFile->SeekTo(text_size);
  bool ok = body.empty() || TextDataFile->WriteText(body);
  if (ok) {
    HeaderFile->SeekTo(header_size);
    ok = HeaderFile->WriteText(header);
  }
  ok = ok && SyncFiles({TextDataFile.get(), HeaderFile.get()}, kJamWriteFailed);
  if (ok) {
    IndexFile->SeekTo(index_size);
    ok = IndexFile->Write(index.data(), JamIndexRecord::kSize);
  }
  ok = ok && SyncFile(*IndexFile, kJamWriteFailed);
  for (FileStream* f : {TextDataFile.get(), HeaderFile.get(), IndexFile.get()}) f->Flush();
  ok = ok && TextDataFile->Status == 0 && HeaderFile->Status == 0 && IndexFile->Status == 0 &&
       text->Status == 0;
  const JamBaseHeader before = BaseHeader;
  if (ok) {
    ++BaseHeader.ActiveMsgs;
    ++BaseHeader.ModCounter;
    ok = WriteBaseHeader();
    if (!ok) {
      BaseHeader = before;
      // What the failed write left at the head of the file is put back when it can be.
      if (!WriteBaseHeader()) header_dirty_ = true;
    }
  }
  if (!ok) {
    CutBack(header_size, index_size, text_size);
    SetError(kJamWriteFailed);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Last-read records, looked up by user number.

}  // namespace tovik

#include "msgbase/squish_base.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <limits>

#include "msgbase/base_files.h"
#include "msgbase/le.h"
#include "msgbase/message_text.h"
#include "msgbase/msgdir_format.h"
#include "msgbase/ztext.h"
#include "support/paths.h"
#include "support/retry.h"

namespace tovik {

namespace {

constexpr std::int64_t kFrameSize = SquishFrameHeader::kSize;
constexpr std::int64_t kMsgHeaderSize = SquishMsgHeader::kSize;
constexpr std::int64_t kIndexSize = SquishIndexRecord::kSize;
constexpr std::int64_t kBaseHeaderSize = SquishBaseHeader::kSize;
// Stream positions are 32-bit: no file of the base may grow past them.
constexpr std::int64_t kMaxFileSize = std::numeric_limits<std::int32_t>::max();
// Index records are scanned in pieces of this many.
constexpr std::int32_t kIndexPiece = 512;
// The room a batch of held messages is given: a posting writes its batch once it holds a
// megabyte, or 256 messages.
constexpr std::size_t kHeldDataRoom = (std::size_t{1} << 20) + (std::size_t{1} << 16);
constexpr std::size_t kHeldMessages = 256;

constexpr std::int32_t kOpenMode = stream_mode::kReadWrite | stream_mode::kDenyWrite;
// A file open for reading only gets a read lock on its first byte.
constexpr std::int32_t kReadMode = stream_mode::kRead | stream_mode::kDenyWrite;

// Whether a base header is one that other Squish programs would take: a base that fails this is
// not written to, for every frame we put would land where its header says, and that is not
// where its messages are.
bool HeaderSound(const SquishBaseHeader& h, std::int64_t data_size, std::int64_t index_size) {
  if (h.HeaderLength != kBaseHeaderSize) return false;
  const std::int64_t records = index_size / kIndexSize;
  if (h.NumMsgs > records || h.HighMsg > records) return false;
  // A chain offset is 0 (no frame) or a whole frame header inside the data file.
  auto frame_ok = [&](std::uint32_t ofs) {
    return ofs == 0 || (ofs >= kBaseHeaderSize && ofs + kFrameSize <= data_size);
  };
  if (!frame_ok(h.FirstFrame) || !frame_ok(h.LastFrame) || !frame_ok(h.FirstFreeFrame) ||
      !frame_ok(h.LastFreeFrame)) {
    return false;
  }
  if ((h.FirstFrame == 0) != (h.LastFrame == 0) ||
      (h.FirstFreeFrame == 0) != (h.LastFreeFrame == 0)) {
    return false;
  }
  if (h.NumMsgs > 0 && h.FirstFrame == 0) return false;
  return h.EndFrame >= kBaseHeaderSize && h.EndFrame <= data_size;
}

}  // namespace

SquishBase::SquishBase(Platform& os) : MessageBase(os) {}

SquishBase::~SquishBase() {
  CloseMsg();
  CloseBase();
}

bool SquishBase::SetBasePath(std::string_view path) {
  std::string p(path);
  if (!p.empty() && p.back() != '.') p += '.';
  SetPath(p);
  // A cut path would name other files, and an empty one files in the current directory.
  return !path.empty() && GetPath() == p;
}

void SquishBase::DropFiles() {
  DataFile.reset();
  IndexFile.reset();
  ForgetFiles();
}

void SquishBase::ForgetFiles() {
  data_at_ = data_size_ = index_at_ = index_size_ = -1;
  tail_ofs_ = 0;
  held_.clear();
  held_data_.clear();
  held_index_.clear();
  link_ofs_ = 0;
  batch_ = HeldBatch{batch_.On};
}

void SquishBase::ClearCurrent() {
  SetMsgNum(0);
  CurIndexPos = 0;
}

void SquishBase::SetCurrent(std::int32_t pos, const SquishIndexRecord& record) {
  CurIndexPos = pos;
  CurIndex = record;
  SetMsgNum(static_cast<std::int32_t>(record.UniqueId));
}

// ---------------------------------------------------------------------------------------
// File access

bool SquishBase::Put(FileStream& file, std::int64_t& at, std::int64_t& size, std::int64_t pos,
                     const void* data, std::int64_t count) {
  file.ResetStatus();
  if (pos < 0 || count < 0 || pos + count > kMaxFileSize) return false;
  if (at != pos) file.Seek(static_cast<std::int32_t>(pos));
  if (file.Write(data, static_cast<std::int32_t>(count)) && file.Status == 0) {
    at = pos + count;
    if (size >= 0 && at > size) size = at;
    return true;
  }
  // What a failed write left behind is not known.
  at = size = -1;
  file.ResetStatus();
  return false;
}

bool SquishBase::Get(FileStream& file, std::int64_t& at, std::int64_t pos, void* data,
                     std::int64_t count) {
  file.ResetStatus();
  if (pos < 0 || count < 0 || pos + count > kMaxFileSize) return false;
  if (at != pos) file.Seek(static_cast<std::int32_t>(pos));
  if (file.Read(data, static_cast<std::int32_t>(count)) && file.Status == 0) {
    at = pos + count;
    return true;
  }
  at = -1;
  file.ResetStatus();
  return false;
}

bool SquishBase::Cut(FileStream& file, std::int64_t& at, std::int64_t& size, std::int64_t pos) {
  file.ResetStatus();
  file.Seek(static_cast<std::int32_t>(pos));
  file.Truncate();
  const bool ok = file.Status == 0;
  at = size = ok ? pos : -1;
  file.ResetStatus();
  return ok;
}

std::int64_t SquishBase::SizeOf(FileStream& file, std::int64_t& size) {
  if (size < 0) {
    file.ResetStatus();
    size = file.GetSize();
    file.ResetStatus();
  }
  return size;
}

// ---------------------------------------------------------------------------------------
// Opening, creating, closing

bool SquishBase::OpenBase(std::string_view path) { return OpenFiles(path, false); }

bool SquishBase::OpenBaseToRead(std::string_view path) { return OpenFiles(path, true); }

bool SquishBase::OpenFiles(std::string_view path, bool read_only) {
  if (IsOpen()) CloseBase();
  ReadOnly = read_only;
  DeniedFile.clear();
  if (!SetBasePath(path) || !FileExists(Os(), GetPath() + std::string(kSquishDataSuffix))) {
    SetError(kSquishNoDataFile);
    return false;
  }
  if (!FileExists(Os(), GetPath() + std::string(kSquishIndexSuffix))) {
    SetError(kSquishNoIndexFile);
    return false;
  }
  auto fail = [this](std::int32_t code) {
    DropFiles();
    SetPath("");
    SetError(code);
    return false;
  };
  const std::int32_t mode = read_only ? kReadMode : kOpenMode;
  DataFile = NewFileStream(GetPath() + std::string(kSquishDataSuffix), mode);
  if (DataFile->Status != 0) return fail(kSquishDataOpenFailed);
  IndexFile = NewFileStream(GetPath() + std::string(kSquishIndexSuffix), mode);
  if (IndexFile->Status != 0) return fail(kSquishIndexOpenFailed);
  ForgetFiles();
  // Another program changing the base holds this lock; the header is read only once we hold
  // it, so it cannot change under us.
  if (DataFile->LockFirstByte(kHeldWaitMs) != io::kOk) return fail(kSquishDataOpenFailed);
  // A data file too short for its header is no base to append to: a frame put at its end
  // would overlay the header.
  std::array<std::uint8_t, SquishBaseHeader::kSize> raw{};
  if (DataSize() < kBaseHeaderSize || !GetData(0, raw.data(), kBaseHeaderSize)) {
    return fail(kSquishIoError);
  }
  const SquishBaseHeader header = SquishBaseHeader::Decode(raw);
  if (IndexSize() < 0) return fail(kSquishIoError);
  if (!HeaderSound(header, DataSize(), IndexSize())) return fail(kSquishNotABase);
  BecomeOpen(header);
  if (!NextNumberAboveIndex()) {
    SetOpenFlag(false);
    return fail(kSquishBadFrame);
  }
  return true;
}

void SquishBase::BecomeOpen(const SquishBaseHeader& header) {
  BaseHeader = header;
  header_dirty_ = false;
  NewMsgPending = false;
  CurFrameOfs = 0;
  ClearCurrent();
  SetOpenFlag(true);
}

bool SquishBase::CreateBase(std::string_view path) {
  if (IsOpen()) CloseBase();
  SetOpenFlag(false);
  ReadOnly = false;
  if (!SetBasePath(path)) {
    SetPath("");
    SetError(kSquishDataCreateFailed);
    return false;
  }
  std::vector<std::string> made_dirs;
  MakePath(Os(), ExtractDirectory(Os(), path), &made_dirs);
  const std::string data_name = GetPath() + std::string(kSquishDataSuffix);
  const std::string index_name = GetPath() + std::string(kSquishIndexSuffix);
  // Files are made only where none exists, so a base another program has just made is never
  // emptied; what this call made is removed again when it cannot finish.
  bool made_data = false;
  bool made_index = false;
  auto fail = [&](std::int32_t code) {
    DropFiles();
    if (made_index) EraseFile(Os(), index_name);
    if (made_data) EraseFile(Os(), data_name);
    SetPath("");
    SetError(code);
    return false;
  };
  DataFile = NewBaseFile(data_name, &made_data);
  if (DataFile->Status != 0) return fail(kSquishDataCreateFailed);
  ForgetFiles();
  if (DataFile->LockFirstByte(kHeldWaitMs) != io::kOk) {
    // Someone opened our fresh file at once and holds it: it is theirs to use now.
    made_data = false;
    return fail(kSquishDataCreateFailed);
  }
  IndexFile = NewBaseFile(index_name, &made_index);
  if (IndexFile->Status != 0) return fail(kSquishIndexCreateFailed);
  // A file that was there is taken over only when it holds nothing, under the lock: not a
  // byte of another base is ever written over.
  if (DataSize() != 0 || IndexSize() != 0) {
    // A file we made that holds bytes now is another writer's, which made the base while we
    // waited for the lock.
    made_data = made_data && DataSize() == 0;
    made_index = made_index && IndexSize() == 0;
    return fail(kSquishDataCreateFailed);
  }
  // Both names are on the disk before a byte is written: a power cut meanwhile leaves empty
  // files (made afresh by the next run, see EmptyRemains) or a whole new base, never a
  // header without its index. The directories made for them are waited for with them.
  SyncMadeDirs(Os(), made_dirs);
  if (!SyncDirOf(Os(), data_name)) return fail(kSquishDataCreateFailed);

  SquishBaseHeader header;
  SetField(header.BaseName, GetPath().substr(0, std::min<std::size_t>(GetPath().size() - 1, 79)));
  if (!WriteBaseHeader(header) || !SyncFile(*DataFile, kSquishIoError))
    return fail(kSquishDataCreateFailed);
  BecomeOpen(header);
  return true;
}

bool SquishBase::CommitWrites() {
  if (!IsOpen() || ReadOnly) return true;
  // The header that counts held messages is written once their frames and records are on
  // the disk, so it may reach the disk at any later moment: its own wait is left to the next
  // sync of the data file, the next batch's or that of a Commit with nothing held.
  const bool held = !held_.empty();
  const bool written = batch_.Commit([this] { return WriteHeld(); });
  if (held) return written;
  return written && SyncFiles({DataFile.get(), IndexFile.get()}, kSquishIoError);
}

void SquishBase::Hold(std::uint32_t ofs, const FrameEdit* link, std::int64_t index_pos,
                      const std::uint8_t* index_raw, const SquishBaseHeader& header) {
  if (held_.empty()) {
    held_from_ = BaseHeader;
    held_data_at_ = ofs;
    held_index_at_ = index_pos;
    link_ofs_ = 0;
  }
  if (link != nullptr && link->Offset >= held_data_at_) {
    // The frame before is held too: its link is changed where it waits.
    link->After.Encode(std::span<std::uint8_t, SquishFrameHeader::kSize>(
        held_data_.data() + (link->Offset - held_data_at_), SquishFrameHeader::kSize));
  } else if (link != nullptr) {
    link_ofs_ = link->Offset;
    link_ = link->After;
    link_old_ = link->Before;
  }
  held_.push_back(HeldMsg{ofs, header});
  held_index_.insert(held_index_.end(), index_raw, index_raw + kIndexSize);
  // The sizes are those the files will have: the next message is worked out on them.
  data_size_ = held_data_at_ + static_cast<std::int64_t>(held_data_.size());
  index_size_ = held_index_at_ + static_cast<std::int64_t>(held_index_.size());
}

bool SquishBase::PutFrameHeader(std::uint32_t ofs, const SquishFrameHeader& frame) {
  std::array<std::uint8_t, SquishFrameHeader::kSize> raw{};
  frame.Encode(raw);
  return PutData(ofs, raw.data(), kFrameSize);
}

SquishFrameHeader SquishBase::HeldFrame(std::size_t i) const {
  return SquishFrameHeader::Decode(std::span<const std::uint8_t, SquishFrameHeader::kSize>(
      held_data_.data() + (held_[i].Offset - held_data_at_), SquishFrameHeader::kSize));
}

bool SquishBase::WriteHeldRun(std::size_t from, std::size_t to) {
  const std::int64_t start = held_[from].Offset;
  const std::int64_t end =
      to < held_.size() ? held_[to].Offset : held_data_at_ + std::int64_t(held_data_.size());
  const std::uint8_t* data = held_data_.data() + (start - held_data_at_);
  // The last frame of the run ends the chain until the next run is linked to it.
  SquishFrameHeader last = HeldFrame(to - 1);
  last.NextFrame = 0;
  SquishFrameHeader link = from == 0 ? link_ : HeldFrame(from - 1);
  const std::uint32_t link_ofs = from == 0 ? link_ofs_ : held_[from - 1].Offset;
  const std::int64_t index_at = held_index_at_ + std::int64_t(from) * kIndexSize;
  bool ok = PutData(start, data, end - start);
  ok = ok && (to == held_.size() || PutFrameHeader(held_[to - 1].Offset, last));
  ok = ok && (link_ofs == 0 || PutFrameHeader(link_ofs, link));
  ok = ok && PutIndex(index_at, held_index_.data() + from * kIndexSize,
                      std::int64_t(to - from) * kIndexSize);
  ok = ok && SyncFiles({DataFile.get(), IndexFile.get()}, kSquishIoError);
  ok = ok && WriteBaseHeader(held_[to - 1].Header);
  if (ok) return true;
  // Put back what was there, as far as the files still let us.
  const SquishBaseHeader& before = from == 0 ? held_from_ : held_[from - 1].Header;
  if (link_ofs != 0) {
    if (from == 0) {
      link = link_old_;
    } else {
      link.NextFrame = 0;
    }
    PutFrameHeader(link_ofs, link);
  }
  header_dirty_ = !WriteBaseHeader(before);
  Cut(*DataFile, data_at_, data_size_, start);
  Cut(*IndexFile, index_at_, index_size_, index_at);
  return false;
}

bool SquishBase::WriteHeld() {
  if (held_.empty() || batch_.Writing) return true;
  const bool ok = batch_.Write(
      held_.size(), [this](std::size_t from, std::size_t to) { return WriteHeldRun(from, to); });
  if (!ok) {
    BaseHeader = batch_.Kept == 0 ? held_from_ : held_[batch_.Kept - 1].Header;
    tail_ofs_ = 0;
    CurFrameOfs = 0;
    NewMsgPending = false;
    ClearCurrent();
    SetError(kSquishIoError);
  } else {
    header_dirty_ = false;
  }
  held_.clear();
  held_data_.clear();
  held_index_.clear();
  link_ofs_ = 0;
  return ok;
}

bool SquishBase::BaseExists(std::string_view path) {
  std::string p(path);
  if (p.empty()) return false;
  if (p.back() != '.') p += '.';
  return FileExists(Os(), p + std::string(kSquishDataSuffix)) ||
         FileExists(Os(), p + std::string(kSquishIndexSuffix));
}

bool SquishBase::EmptyRemains(std::string_view path) {
  std::string p(path);
  if (p.empty()) return false;
  if (p.back() != '.') p += '.';
  return OnlyEmptyFiles(Os(), p, {kSquishDataSuffix, kSquishIndexSuffix});
}

void SquishBase::CloseBase() {
  if (!IsOpen()) return;
  WriteHeld();
  // Every change writes the header at once; only one whose header write failed is retried.
  if (header_dirty_ && !ReadOnly && WriteBaseHeader(BaseHeader)) header_dirty_ = false;
  Commit();  // a writer that did not commit still leaves its messages on the disk
  SetOpenFlag(false);
  DropFiles();
  NewMsgPending = false;
  CurFrameOfs = 0;
}

bool SquishBase::WriteBaseHeader(const SquishBaseHeader& header) {
  std::array<std::uint8_t, SquishBaseHeader::kSize> raw{};
  header.Encode(raw);
  return PutData(0, raw.data(), kBaseHeaderSize);
}

// ---------------------------------------------------------------------------------------
// The index

std::int32_t SquishBase::CountedRecords() {
  if (!IsOpen()) return 0;
  const std::int64_t size = IndexSize();
  if (size < 0) return 0;
  return static_cast<std::int32_t>(std::min<std::int64_t>(BaseHeader.NumMsgs, size / kIndexSize));
}

bool SquishBase::ReadIndex(std::int32_t pos, SquishIndexRecord& record) {
  std::array<std::uint8_t, SquishIndexRecord::kSize> raw{};
  if (!GetIndex(pos, raw.data(), kIndexSize)) return false;
  record = SquishIndexRecord::Decode(raw);
  return true;
}

// Scans the counted records from the first; `take` says whether a record is the one sought.
template <typename Take>
static bool ScanIndex(std::int32_t count, Take take,
                      const std::function<bool(std::int64_t, void*, std::int64_t)>& read) {
  std::vector<std::uint8_t> piece(static_cast<std::size_t>(kIndexPiece * kIndexSize));
  for (std::int32_t first = 0; first < count; first += kIndexPiece) {
    const std::int32_t n = std::min(kIndexPiece, count - first);
    if (!read(first * kIndexSize, piece.data(), n * kIndexSize)) return false;
    for (std::int32_t i = 0; i < n; ++i) {
      const auto rec =
          SquishIndexRecord::Decode(std::span<const std::uint8_t, SquishIndexRecord::kSize>(
              piece.data() + i * kIndexSize, SquishIndexRecord::kSize));
      if (take(first + i, rec)) return true;
    }
  }
  return false;
}

bool SquishBase::NextNumberAboveIndex() {
  // The numbers of the index rise from the first message to the last, and the header's next
  // one is past them all. An index whose numbers fall or repeat somewhere, or a header that
  // would hand out a number a message has already, belongs to a damaged base: a message
  // stored in it would share its number with another, and a look-up by its number would find
  // the other one.
  std::uint32_t last = 0;
  bool rising = true;
  bool read = true;
  ScanIndex(
      CountedRecords(),
      [&](std::int32_t, const SquishIndexRecord& rec) {
        rising = rec.UniqueId > last;
        last = rec.UniqueId;
        return !rising;
      },
      [&](std::int64_t pos, void* data, std::int64_t count) {
        read = GetIndex(pos, data, count);
        return read;
      });
  return read && rising && (last == 0 || last < BaseHeader.NextUniqueNum);
}

bool SquishBase::MsgExists(std::int32_t number) {
  return ScanIndex(
      CountedRecords(),
      [&](std::int32_t, const SquishIndexRecord& rec) {
        return static_cast<std::int64_t>(rec.UniqueId) == number;
      },
      [this](std::int64_t pos, void* data, std::int64_t count) {
        return GetIndex(pos, data, count);
      });
}

void SquishBase::SeekFirst(std::int32_t number) {
  // A walk leaves any message being composed or read: its frame is no longer the current one.
  NewMsgPending = false;
  CurFrameOfs = 0;
  const bool found = ScanIndex(
      CountedRecords(),
      [&](std::int32_t i, const SquishIndexRecord& rec) {
        if (static_cast<std::int64_t>(rec.UniqueId) < number) return false;
        SetCurrent(i * static_cast<std::int32_t>(kIndexSize), rec);
        return true;
      },
      [this](std::int64_t pos, void* data, std::int64_t count) {
        return GetIndex(pos, data, count);
      });
  if (!found) ClearCurrent();
}

void SquishBase::SeekNext() { StepIndex(+1); }

void SquishBase::StepIndex(int step) {
  NewMsgPending = false;
  CurFrameOfs = 0;
  const std::int64_t pos = static_cast<std::int64_t>(CurIndexPos) + step * kIndexSize;
  SquishIndexRecord rec;
  if (pos < 0 || pos + kIndexSize > CountedRecords() * kIndexSize ||
      !ReadIndex(static_cast<std::int32_t>(pos), rec)) {
    ClearCurrent();
    return;
  }
  SetCurrent(static_cast<std::int32_t>(pos), rec);
}

bool SquishBase::SeekFound() { return GetMsgNum() != 0; }

std::int32_t SquishBase::GetHighMsgNum() {
  return static_cast<std::int32_t>(BaseHeader.NextUniqueNum - 1);
}

std::int32_t SquishBase::GetMsgCount() { return static_cast<std::int32_t>(BaseHeader.NumMsgs); }

// ---------------------------------------------------------------------------------------
// Frames and chains

bool SquishBase::ReadFrame(std::uint32_t ofs, SquishFrameHeader& frame) {
  if (ofs != 0 && ofs == tail_ofs_) {
    frame = tail_;
    return true;
  }
  std::array<std::uint8_t, SquishFrameHeader::kSize> raw{};
  if (ofs < kBaseHeaderSize || ofs + kFrameSize > DataSize() ||
      !GetData(ofs, raw.data(), kFrameSize)) {
    SetError(kSquishIoError);
    return false;
  }
  frame = SquishFrameHeader::Decode(raw);
  return true;
}

bool SquishBase::FrameValid(std::uint32_t ofs, const SquishFrameHeader& frame, std::uint16_t type) {
  if (frame.Id != kSquishFrameId || frame.FrameType != type) return false;
  if (ofs + kFrameSize + frame.FrameLength > DataSize()) return false;
  return type != kSquishFrameMessage || frame.MsgLength <= frame.FrameLength;
}

SquishFrameHeader* SquishBase::EditFrame(FrameEdits& edits, std::uint32_t ofs, std::uint16_t type) {
  for (FrameEdit& e : edits) {
    if (e.Offset == ofs) return &e.After;
  }
  SquishFrameHeader frame;
  if (!ReadFrame(ofs, frame)) return nullptr;
  if (!FrameValid(ofs, frame, type)) {
    SetError(kSquishBadFrame);
    return nullptr;
  }
  edits.push_back(FrameEdit{ofs, frame, frame});
  return &edits.back().After;
}

bool SquishBase::Unlink(FrameEdits& edits, SquishBaseHeader& header, std::uint32_t ofs,
                        bool free_chain) {
  const std::uint16_t type = free_chain ? kSquishFrameFree : kSquishFrameMessage;
  SquishFrameHeader* frame = EditFrame(edits, ofs, type);
  if (frame == nullptr) return false;
  const std::uint32_t prev = frame->PrevFrame;
  const std::uint32_t next = frame->NextFrame;
  std::uint32_t& head = free_chain ? header.FirstFreeFrame : header.FirstFrame;
  std::uint32_t& tail = free_chain ? header.LastFreeFrame : header.LastFrame;
  if (prev != 0) {
    SquishFrameHeader* p = EditFrame(edits, prev, type);
    if (p == nullptr) return false;
    p->NextFrame = next;
  } else {
    head = next;
  }
  if (next != 0) {
    SquishFrameHeader* n = EditFrame(edits, next, type);
    if (n == nullptr) return false;
    n->PrevFrame = prev;
  } else {
    tail = prev;
  }
  return true;
}

bool SquishBase::AppendToFreeChain(FrameEdits& edits, SquishBaseHeader& header, std::uint32_t ofs) {
  SquishFrameHeader* frame = EditFrame(edits, ofs, kSquishFrameMessage);
  if (frame == nullptr) return false;
  frame->FrameType = kSquishFrameFree;
  frame->NextFrame = 0;
  frame->PrevFrame = 0;
  if (header.LastFreeFrame != 0) {
    SquishFrameHeader* last = EditFrame(edits, header.LastFreeFrame, kSquishFrameFree);
    if (last == nullptr) return false;
    last->NextFrame = ofs;
    frame->PrevFrame = header.LastFreeFrame;
  } else {
    header.FirstFreeFrame = ofs;
  }
  header.LastFreeFrame = ofs;
  return true;
}

bool SquishBase::WriteEdits(const FrameEdits& edits, std::uint32_t skip) {
  std::array<std::uint8_t, SquishFrameHeader::kSize> raw{};
  for (const FrameEdit& e : edits) {
    if (e.Offset == skip || e.After == e.Before) continue;
    e.After.Encode(raw);
    if (!PutData(e.Offset, raw.data(), kFrameSize)) return false;
  }
  return true;
}

bool SquishBase::StartNewMsg() {
  if (!IsOpen() || ReadOnly) return false;
  // A header that hands out no usable number belongs to a damaged base.
  const std::uint32_t number = BaseHeader.NextUniqueNum;
  if (number == 0 ||
      number > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
    SetError(kSquishBadFrame);
    return false;
  }
  CurHeader = SquishMsgHeader{};
  CurFrame = SquishFrameHeader{};
  CurIndex = SquishIndexRecord{};
  SetMsgNum(static_cast<std::int32_t>(number));
  CurHeader.UniqueId = number;
  CurHeader.Attr = kSquishAttrUid;
  CurFrameOfs = 0;
  CurIndex.UniqueId = number;
  // The counters are raised only once the message is stored, and its record goes right after
  // the counted ones: records past them are blanks that other programs cut off.
  CurIndexPos = static_cast<std::int32_t>(
      std::min<std::int64_t>(BaseHeader.NumMsgs * kIndexSize, kMaxFileSize - kIndexSize));
  IndexFile->ResetStatus();
  SetTextStream(NewMemoryStream());
  SetDatesToNow();
  NewMsgPending = true;
  return true;
}

bool SquishBase::SplitText(std::string_view& text, std::int32_t& body_start) {
  // A text kept in one piece is split where it is.
  Stream& stream = *GetTextStream();
  text = stream.InOnePiece();
  bool read = true;
  if (text.empty()) {
    const std::int32_t size = GetTextSize();
    text_buf_.resize(static_cast<std::size_t>(std::max(size, 0)));
    SeekText(0);
    read = size <= 0 || stream.Read(text_buf_.data(), size);
    text = text_buf_;
  }
  if (!read || stream.Status != 0) {
    SetError(kSquishIoError);
    return false;
  }
  StoredText& split = split_;
  SplitStoredText(text, split, StoredLines::kControl);
  control_buf_.clear();
  for (std::size_t i = 0; i < split.ControlLines; ++i) {
    control_buf_ += split.Lines[i].substr(0, kSquishMaxControlLine);
  }
  body_start = static_cast<std::int32_t>(split.BodyStart);
  control_buf_ += '\0';
  // What we store must read back: the reader refuses control information this long.
  if (control_buf_.size() + 1 > static_cast<std::size_t>(kSquishMaxControlRead)) {
    SetError(kSquishBadFrame);
    return false;
  }
  return true;
}

bool SquishBase::WriteMsg() {
  if (!IsOpen() || ReadOnly || GetTextStream() == nullptr) return false;
  if (!NewMsgPending && CurFrameOfs == 0) return false;  // neither started nor read
  // Only a new message at the end of the chain and of the index is held: anything else is
  // worked out on the files as they are.
  if (!(batch_.On && NewMsgPending && BaseHeader.FirstFreeFrame == 0) && !WriteHeld()) {
    return false;
  }
  const std::int64_t data_size = DataSize();
  const std::int64_t index_size = IndexSize();
  if (data_size < kBaseHeaderSize || index_size < 0) {
    ForgetFiles();
    SetError(kSquishIoError);
    return false;
  }

  std::string_view text;
  std::int32_t body_start = 0;
  if (!SplitText(text, body_start)) return false;
  const std::string_view control = control_buf_;
  const std::string_view body = text.substr(static_cast<std::size_t>(body_start));
  const std::int64_t msg_length = kMsgHeaderSize + static_cast<std::int64_t>(control.size()) +
                                  static_cast<std::int64_t>(body.size()) + 1;
  if (data_size + kFrameSize + msg_length > kMaxFileSize) {
    SetError(kSquishIoError);
    return false;
  }

  // Work the change out on copies; nothing reaches the files before it is complete.
  SquishBaseHeader header = BaseHeader;
  FrameEdits edits;
  FramePlace place;
  if (!PlaceFrame(data_size, index_size, msg_length, header, edits, place)) return false;
  const SquishFrameHeader frame = NewFrameHeader(place, msg_length, control.size());
  SquishIndexRecord index = CurIndex;
  index.Offset = place.Offset;
  index.Hash = SquishHash(GetTo());
  StampHeaders(place, header);
  std::array<std::uint8_t, SquishIndexRecord::kSize> index_raw{};
  index.Encode(index_raw);

  // A new message at the end of both files, which changes no frame but the one before it,
  // waits for the next Commit; its frame is made where it waits.
  const bool index_overwrites = place.IndexPos + kIndexSize <= index_size;
  const bool held = batch_.On && NewMsgPending && place.Appended && !index_overwrites &&
                    edits.size() == (place.Prev != 0 ? 1u : 0u) &&
                    (place.Prev == 0 || edits.front().Offset == place.Prev);
  std::vector<std::uint8_t>& out = held ? held_data_ : frame_buf_;
  if (!held) out.clear();
  // A second message held makes a batch: room for the whole of it is taken at once, and kept
  // for the batches after it (pages not written to cost nothing).
  if (held && !held_.empty() && held_data_.capacity() < kHeldDataRoom) {
    held_data_.reserve(kHeldDataRoom);
    held_index_.reserve(kHeldMessages * SquishIndexRecord::kSize);
    held_.reserve(kHeldMessages);
  }
  AppendFrame(frame, control, body, out);
  if (held) {
    Hold(place.Offset, edits.empty() ? nullptr : &edits.front(), place.IndexPos, index_raw.data(),
         header);
  } else if (!StoreFrame(edits, place, index_raw, index_size, data_size, header)) {
    return false;
  }

  BaseHeader = header;
  header_dirty_ = held;
  CurFrame = frame;
  CurFrameOfs = place.Offset;
  CurIndex = index;
  CurIndexPos = static_cast<std::int32_t>(place.IndexPos);
  NewMsgPending = false;
  if (header.LastFrame == place.Offset) {
    tail_ofs_ = place.Offset;
    tail_ = frame;
  }
  return true;
}

bool SquishBase::PlaceFrame(std::int64_t data_size, std::int64_t index_size,
                            std::int64_t msg_length, SquishBaseHeader& header, FrameEdits& edits,
                            FramePlace& place) {
  place.IndexPos = CurIndexPos;
  bool relink = true;
  if (NewMsgPending) {
    if ((header.FirstFrame == 0) != (header.LastFrame == 0) ||
        (header.FirstFreeFrame == 0) != (header.LastFreeFrame == 0)) {
      SetError(kSquishBadFrame);
      return false;
    }
    place.Prev = header.LastFrame;
    place.IndexPos = header.NumMsgs * kIndexSize;
    // An index shorter than the count is damaged; a record put past its end would leave a
    // gap that readers take for messages.
    if (place.IndexPos > index_size || place.IndexPos + kIndexSize > kMaxFileSize) {
      SetError(kSquishBadFrame);
      return false;
    }
  } else {
    tail_ofs_ = 0;
    place.Prev = CurFrame.PrevFrame;
    place.Next = CurFrame.NextFrame;
    if (place.IndexPos < 0 || place.IndexPos + kIndexSize > index_size) {
      SetError(kSquishBadFrame);
      return false;
    }
    if (CurFrame.FrameLength >= msg_length) {
      // The message still fits in its own frame, which stays where it is in the chain.
      place.Offset = CurFrameOfs;
      place.FrameLength = CurFrame.FrameLength;
      relink = false;
    } else if (!Unlink(edits, header, CurFrameOfs, false) ||
               !AppendToFreeChain(edits, header, CurFrameOfs)) {
      return false;
    }
  }
  if (!relink) return true;
  if (!FindFreeFrame(data_size, msg_length, header, edits, place)) return false;
  if (place.Offset != 0) {
    if (!Unlink(edits, header, place.Offset, true)) return false;
  } else {
    place.Offset = static_cast<std::uint32_t>(data_size);
    place.FrameLength = static_cast<std::uint32_t>(msg_length);
    place.Appended = true;
  }
  if (place.Next != 0) {
    SquishFrameHeader* n = EditFrame(edits, place.Next, kSquishFrameMessage);
    if (n == nullptr) return false;
    n->PrevFrame = place.Offset;
  } else {
    header.LastFrame = place.Offset;
  }
  if (place.Prev != 0) {
    SquishFrameHeader* p = EditFrame(edits, place.Prev, kSquishFrameMessage);
    if (p == nullptr) return false;
    p->NextFrame = place.Offset;
  } else {
    header.FirstFrame = place.Offset;
  }
  return true;
}

bool SquishBase::FindFreeFrame(std::int64_t data_size, std::int64_t msg_length,
                               const SquishBaseHeader& header, FrameEdits& edits,
                               FramePlace& place) {
  // First fit over the free chain; a chain longer than the file has frames loops.
  const std::int64_t limit = data_size / kFrameSize + 1;
  std::int64_t steps = 0;
  for (std::uint32_t f = header.FirstFreeFrame; f != 0;) {
    if (++steps > limit) {
      SetError(kSquishBadFrame);
      return false;
    }
    const SquishFrameHeader* free = EditFrame(edits, f, kSquishFrameFree);
    if (free == nullptr) return false;
    if (free->FrameLength >= msg_length) {
      place.Offset = f;
      place.FrameLength = free->FrameLength;
      return true;
    }
    f = free->NextFrame;
  }
  return true;
}

void SquishBase::StampHeaders(const FramePlace& place, SquishBaseHeader& header) {
  // The header addresses are the ones given for the header (a message read keeps its own).
  if (HeaderOrig) CurHeader.Orig = *HeaderOrig;
  if (HeaderDest) CurHeader.Dest = *HeaderDest;
  CurHeader.UtcOffset = 0;
  DateTimeRec written;
  GetDateWritten(written);
  // Messages written in the same second share the text: it is made once.
  if (!date_text_made_ || written != date_text_of_) {
    date_text_of_ = written;
    date_text_made_ = true;
    SetField(date_text_, MsgDirDateText(written));
  }
  CurHeader.DateText = date_text_;
  if (place.Appended) {
    header.EndFrame = static_cast<std::uint32_t>(place.Offset + kFrameSize + place.FrameLength);
  }
  if (NewMsgPending) {
    ++header.NumMsgs;
    ++header.HighMsg;
    ++header.NextUniqueNum;
  }
}

SquishFrameHeader SquishBase::NewFrameHeader(const FramePlace& place, std::int64_t msg_length,
                                             std::size_t control_length) const {
  SquishFrameHeader frame = CurFrame;
  frame.Id = kSquishFrameId;
  frame.PrevFrame = place.Prev;
  frame.NextFrame = place.Next;
  frame.FrameLength = place.FrameLength;
  frame.MsgLength = static_cast<std::uint32_t>(msg_length);
  frame.ControlLength = static_cast<std::uint32_t>(control_length);
  frame.FrameType = kSquishFrameMessage;
  frame.Reserved = 0;
  return frame;
}

void SquishBase::AppendFrame(const SquishFrameHeader& frame, std::string_view control,
                             std::string_view body, std::vector<std::uint8_t>& out) const {
  // The frame in one piece: frame header, message header, control information, body, NUL.
  std::array<std::uint8_t, SquishFrameHeader::kSize + SquishMsgHeader::kSize> headers{};
  frame.Encode(
      std::span<std::uint8_t, SquishFrameHeader::kSize>(headers.data(), SquishFrameHeader::kSize));
  CurHeader.Encode(std::span<std::uint8_t, SquishMsgHeader::kSize>(
      headers.data() + SquishFrameHeader::kSize, SquishMsgHeader::kSize));
  // Bytes as bytes, so that each piece is copied in one move; the room is taken once.
  const std::size_t count = headers.size() + control.size() + body.size() + 1;
  if (out.capacity() < out.size() + count) {
    out.reserve(std::max(out.size() + count, 2 * out.capacity()));
  }
  auto append = [&out](const void* data, std::size_t n) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + n);
  };
  append(headers.data(), headers.size());
  append(control.data(), control.size());
  append(body.data(), body.size());
  out.push_back(0);
}

bool SquishBase::StoreFrame(const FrameEdits& edits, const FramePlace& place,
                            const std::array<std::uint8_t, SquishIndexRecord::kSize>& index_raw,
                            std::int64_t index_size, std::int64_t data_size,
                            const SquishBaseHeader& header) {
  // The order leaves nothing that readers take for a message when a write is cut short: the
  // frame, the links to it, its index record, and last the header that counts it. A blanked
  // record that the new one replaces is kept to be put back. At a power cut the disk keeps
  // any of the writes not yet synced, in any order: frame and record are synced before the
  // header is written, so that no header counts a record or ends past a frame the disk lost.
  // A new message's record lies past the count, where no one reads it, so frame and record may
  // reach the disk together; a record that readers count already (a message rewritten into
  // another frame) is written only once its frame is on the disk. The header itself waits for
  // the next sync (Commit).
  std::array<std::uint8_t, SquishIndexRecord::kSize> index_old{};
  const bool index_overwrites = place.IndexPos + kIndexSize <= index_size;
  bool ok = !index_overwrites || GetIndex(place.IndexPos, index_old.data(), kIndexSize);
  ok = ok && PutData(place.Offset, frame_buf_.data(), static_cast<std::int64_t>(frame_buf_.size()));
  ok = ok && WriteEdits(edits, place.Offset);
  if (NewMsgPending) {
    ok = ok && PutIndex(place.IndexPos, index_raw.data(), kIndexSize) &&
         SyncFiles({DataFile.get(), IndexFile.get()}, kSquishIoError);
  } else {
    ok = ok && SyncFile(*DataFile, kSquishIoError) &&
         PutIndex(place.IndexPos, index_raw.data(), kIndexSize) &&
         SyncFile(*IndexFile, kSquishIoError);
  }
  const bool header_tried = ok;
  ok = ok && WriteBaseHeader(header);
  if (ok) return true;
  RollBack(edits, place, index_overwrites ? index_old.data() : nullptr, header_tried, data_size,
           index_size);
  return false;
}

void SquishBase::RollBack(const FrameEdits& edits, const FramePlace& place,
                          const std::uint8_t* index_old, bool header_tried, std::int64_t data_size,
                          std::int64_t index_size) {
  // Put back what was there, as far as the files still let us.
  tail_ofs_ = 0;
  std::array<std::uint8_t, SquishFrameHeader::kSize> raw{};
  for (auto e = edits.rbegin(); e != edits.rend(); ++e) {
    if (e->After == e->Before && e->Offset != place.Offset) continue;
    e->Before.Encode(raw);
    PutData(e->Offset, raw.data(), kFrameSize);
  }
  if (index_old != nullptr) PutIndex(place.IndexPos, index_old, kIndexSize);
  if (header_tried && !WriteBaseHeader(BaseHeader)) header_dirty_ = true;
  Cut(*DataFile, data_at_, data_size_, data_size);
  Cut(*IndexFile, index_at_, index_size_, index_size);
  SetError(kSquishIoError);
}

bool SquishBase::ReadMsg() {
  CloseMsg();
  if (!IsOpen() || CurIndex.Offset == 0) return false;
  const std::uint32_t ofs = CurIndex.Offset;
  SquishFrameHeader frame;
  if (!ReadFrame(ofs, frame)) return false;
  // Every length is checked against the frame and the file before it is used.
  if (!FrameValid(ofs, frame, kSquishFrameMessage) ||
      frame.ControlLength + static_cast<std::int64_t>(1) > kSquishMaxControlRead ||
      kMsgHeaderSize + static_cast<std::int64_t>(frame.ControlLength) > frame.MsgLength) {
    SetError(kSquishBadFrame);
    return false;
  }
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(kMsgHeaderSize + frame.ControlLength));
  if (!GetData(ofs + kFrameSize, raw.data(), static_cast<std::int64_t>(raw.size()))) {
    SetError(kSquishIoError);
    return false;
  }
  CurFrame = frame;
  CurFrameOfs = ofs;
  CurHeader = SquishMsgHeader::Decode(
      std::span<const std::uint8_t, SquishMsgHeader::kSize>(raw.data(), SquishMsgHeader::kSize));

  SetTextStream(NewMemoryStream());
  // Control information: a line starts at every 0x01; NULs are no text.
  std::string line;
  auto flush = [&] {
    if (line.empty()) return;
    line += kLineEnd;
    GetTextStream()->WriteText(line);
    line.clear();
  };
  for (std::size_t i = static_cast<std::size_t>(kMsgHeaderSize); i < raw.size(); ++i) {
    const char c = static_cast<char>(raw[i]);
    if (c == '\0') continue;
    if (c == kControlMark) flush();
    if (line.size() < static_cast<std::size_t>(kSquishMaxControlLine)) line += c;
  }
  flush();
  // The final NUL is not text; a writer that did not count it leaves no byte for it.
  const std::int64_t body = std::max<std::int64_t>(
      0, static_cast<std::int64_t>(frame.MsgLength) - kMsgHeaderSize - frame.ControlLength - 1);
  data_at_ = -1;
  DataFile->ResetStatus();
  DataFile->Seek(static_cast<std::int32_t>(ofs + kFrameSize + raw.size()));
  const bool ok =
      body == 0 || (GetTextStream()->CopyFrom(*DataFile, static_cast<std::int32_t>(body)) &&
                    DataFile->Status == 0);
  DataFile->ResetStatus();
  if (!ok) {
    SetTextStream(nullptr);
    SetError(kSquishIoError);
    return false;
  }
  GetTextStream()->Seek(0);
  NewMsgPending = false;
  return true;
}

bool SquishBase::CloseMsg() {
  if (GetTextStream() == nullptr) return false;
  SetTextStream(nullptr);
  return true;
}

// ---------------------------------------------------------------------------------------
// Header fields

std::string SquishBase::GetFrom() { return GetField(CurHeader.From); }
std::string SquishBase::GetTo() { return GetField(CurHeader.To); }
std::string SquishBase::GetSubject() { return GetField(CurHeader.Subject); }

void SquishBase::SetFrom(std::string_view name) { SetField(CurHeader.From, name); }
void SquishBase::SetTo(std::string_view name) { SetField(CurHeader.To, name); }
void SquishBase::SetSubject(std::string_view subject) { SetField(CurHeader.Subject, subject); }

// The addresses are the header's: the ones given for the message being made, or those its
// stored header holds. Only a header that names no system is taken at its control lines' word.
void SquishBase::GetOrigAddr(FidoAddress& address) {
  address = HeaderOrig ? *HeaderOrig : CurHeader.Orig;
  if (HeaderOrig || !IsNoAddress(address)) return;
  ClearAddress(address);
  MessageBase::GetOrigAddr(address);
}

void SquishBase::GetDestAddr(FidoAddress& address) {
  address = HeaderDest ? *HeaderDest : CurHeader.Dest;
  if (HeaderDest || !IsNoAddress(address)) return;
  ClearAddress(address);
  MessageBase::GetDestAddr(address);
}

bool SquishBase::IsAttr(std::uint32_t attr) {
  const std::uint32_t bit = SquishAttrBit(attr);
  return bit != 0 && (CurHeader.Attr & bit) != 0;
}

void SquishBase::SetAttr(std::uint32_t attr, bool on) {
  const std::uint32_t bit = SquishAttrBit(attr);
  if (bit == 0) return;
  if (on) {
    CurHeader.Attr |= bit;
  } else {
    CurHeader.Attr &= ~bit;
  }
}

void SquishBase::GetDateWritten(DateTimeRec& date) { StampToDateTime(CurHeader.DateWritten, date); }
void SquishBase::GetDateArrived(DateTimeRec& date) { StampToDateTime(CurHeader.DateArrived, date); }
void SquishBase::SetDateWritten(const DateTimeRec& date) {
  DateTimeToStamp(date, CurHeader.DateWritten);
}
void SquishBase::SetDateArrived(const DateTimeRec& date) {
  DateTimeToStamp(date, CurHeader.DateArrived);
}

// ---------------------------------------------------------------------------------------
// Last-read pointers: one dword per user at offset 4 x user.

}  // namespace tovik

#include "msgbase/message_base.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "msgbase/message_text.h"
#include "msgbase/words.h"
#include "support/paths.h"
#include "support/text.h"

namespace tovik {

namespace {

// Cuts at the first NUL: "ab\0cd" gives "ab". The empty case returns early because an empty view
// may hold a null pointer, which memchr must not be given.
inline std::string_view UpToNul(std::string_view text) {
  if (text.empty()) return text;
  const void* nul = std::memchr(text.data(), '\0', text.size());
  return nul == nullptr
             ? text
             : text.substr(0,
                           static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()));
}

// Rewrites the text from `from` on as `insert` followed by the text that now starts at
// `rest`, and cuts it there; the position ends at the end of the text.
void SpliceText(Stream& text, std::int32_t from, std::int32_t rest, std::string_view insert) {
  // The tail is read into memory before anything is written, since the insert may overwrite it. In
  // a text of 100 bytes with from 20, rest 35 and an insert of 10, the 65 bytes of tail are
  // written at 30 and the text is cut at 95. Equal `from` and `rest` insert without removing.
  const std::int32_t size = text.GetSize();
  std::string tail;
  if (rest < size) {
    tail.resize(static_cast<std::size_t>(size - rest));
    text.Seek(rest);
    text.Read(tail.data(), static_cast<std::int32_t>(tail.size()));
  }
  text.Seek(from);
  if (!insert.empty()) text.WriteText(insert);
  if (!tail.empty()) text.WriteText(tail);
  // When the insert is shorter than what it replaces, the old last bytes would otherwise remain
  // behind the moved tail.
  text.Truncate();
}

// Whether `line` (its line end included) is the MSGID line that PlaceOrigAddr would make of it
// for `orig`: the serial it would take out of the line is the word after the address, and the
// line it would build from that has the same bytes. The poster writes it so from the header's
// address, and then the line need not be rebuilt.
// `head`: the MSGID line built from the message's address, up to where its serial begins.
bool MsgidLineAsBuilt(std::string_view line, std::string_view head) {
  // The serial is taken from the first 254 characters; a longer line is built anew.
  if (line.size() < 2 || line.size() > kMaxTextLength || line.back() != kLineEnd) return false;
  line.remove_suffix(1);
  if (line.find('\0') != std::string_view::npos) return false;
  if (!line.starts_with(head)) return false;
  const std::string_view serial = line.substr(head.size());
  return !serial.empty() && serial.find(' ') == std::string_view::npos;
}

}  // namespace

std::string MsgidOfText(std::string_view text) {
  // As the control-line search reads a line: 254 characters of it.
  for (const std::string& line : TextLines(text, kMaxTextLength - 1)) {
    if (!line.starts_with(kMsgidPrefix)) continue;
    std::string msgid = line.substr(kMsgidPrefix.size());
    TrimLeft(msgid);
    return msgid;
  }
  return {};
}

std::vector<std::string> TextLines(std::string_view text, std::size_t max_length) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = pos;
    while (end < text.size() && text[end] != kLineEnd && text[end] != '\0') ++end;
    lines.emplace_back(text.substr(pos, std::min(end - pos, max_length)));
    pos = end + 1;
    if (end < text.size() && text[end] == kLineEnd && pos < text.size() && text[pos] == '\n') {
      ++pos;
    }
  }
  return lines;
}

std::int32_t ReadArea(MessageArea& area, std::int32_t from,
                      const std::function<bool(const AreaMessage&)>& each,
                      const std::function<bool(std::int32_t, const Status&)>& unread) {
  std::int64_t steps = std::int64_t{area.HighNumber()} + 2;
  std::int32_t previous = 0;
  AreaMessage message;
  for (std::int32_t n = area.WalkFrom(from); n != 0; n = area.WalkNext()) {
    if (n <= previous || --steps < 0) return n;
    previous = n;
    if (area.Read(message) ? !each(message) : !unread(n, area.Error())) break;
  }
  return 0;
}

// Letters count in either case; 0 means that the letter names no kind of area.
std::uint32_t AreaFlagFromLetter(char letter) {
  switch (letter) {
    case 'N':
    case 'n':
      return AreaNetmail;
    case 'E':
    case 'e':
      return AreaEchomail;
    case 'L':
    case 'l':
      return AreaLocal;
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------------------
// Construction and the operations only a format can supply.

MessageBase::MessageBase(Platform& os) : os_(os) {}
MessageBase::~MessageBase() = default;

std::unique_ptr<FileStream> MessageBase::NewFileStream(std::string_view name, std::int32_t mode) {
  auto file = std::make_unique<FileStream>(os_, name, mode);
  file->FailureSink = &FileFailure;
  // Creating gives the same code for a name that is taken; only opens tell of permissions.
  const std::int32_t action = mode & stream_mode::kActionMask;
  const bool opens = action == stream_mode::kRead || action == stream_mode::kWrite ||
                     action == stream_mode::kReadWrite;
  if (opens && !file->IsOpen() && file->ErrorInfo == io::kAccessDenied) DeniedFile = file->Name;
  return file;
}

std::unique_ptr<FileStream> MessageBase::NewBaseFile(std::string_view name, bool* made) {
  *made = false;
  auto file = NewFileStream(name, stream_mode::kCreateNew | stream_mode::kDenyWrite);
  if (file->Status == 0) {
    *made = true;
    return file;
  }
  if (!PathExists(Os(), name)) return file;
  return NewFileStream(name, stream_mode::kReadWrite | stream_mode::kDenyWrite);
}

// ---------------------------------------------------------------------------------------
// The message area.

void MessageBase::ClearStatus() {
  status_ = {};
  FileFailure = {};
  DeniedFile.clear();
}

void MessageBase::NoteFailure() {
  if (!DeniedFile.empty()) {
    status_ = Status::Fail(Failed::kOpen, DeniedFile, EACCES);
  } else if (IsDamageCode(ErrorCode)) {
    status_ = Status::Fail(Failed::kDamaged, Path);
  } else if (!FileFailure.Ok()) {
    status_ = FileFailure;
  } else {
    status_ = Status::Fail(IsOpen() ? Failed::kDamaged : Failed::kClosed, Path);
  }
}

bool MessageBase::Open(std::string_view path) {
  ClearStatus();
  if (OpenBase(path)) return true;
  NoteFailure();
  return false;
}

bool MessageBase::OpenToRead(std::string_view path) {
  ClearStatus();
  if (OpenBaseToRead(path)) return true;
  NoteFailure();
  return false;
}

bool MessageBase::Create(std::string_view path) {
  ClearStatus();
  if (CreateBase(path)) return true;
  NoteFailure();
  return false;
}

bool MessageBase::Commit() {
  ClearStatus();
  if (CommitWrites()) return true;
  NoteFailure();
  return false;
}

bool MessageBase::Exists(std::string_view path) { return BaseExists(path); }

void MessageBase::Close() { CloseBase(); }

std::int32_t MessageBase::Count() { return GetMsgCount(); }

std::int32_t MessageBase::HighNumber() { return GetHighMsgNum(); }

std::int32_t MessageBase::WalkFrom(std::int32_t from) {
  SeekFirst(from);
  return SeekFound() ? GetMsgNum() : 0;
}

std::int32_t MessageBase::WalkNext() {
  SeekNext();
  return SeekFound() ? GetMsgNum() : 0;
}

void MessageBase::TakeMessage(AreaMessage& message) {
  message.Number = GetMsgNum();
  message.From = GetFrom();
  message.To = GetTo();
  message.Subject = GetSubject();
  message.Orig = FidoAddress{};
  message.Dest = FidoAddress{};
  GetOrigAddr(message.Orig);
  GetDestAddr(message.Dest);
  message.Attributes = 0;
  for (std::uint32_t bit = 1; bit <= 0x8000; bit <<= 1) {
    if (IsAttr(bit)) message.Attributes |= bit;
  }
  GetDateWritten(message.Written);
  GetDateArrived(message.Arrived);
  const std::int32_t size = GetTextSize();
  message.Text.assign(static_cast<std::size_t>(std::max(size, 0)), '\0');
  SeekText(0);
  ReadTextBlock(message.Text.data(), size);
}

bool MessageBase::Read(AreaMessage& message) {
  ClearStatus();
  const bool read = ReadMsg();
  if (read) {
    TakeMessage(message);
  } else {
    NoteFailure();
  }
  CloseMsg();
  return read;
}

void MessageBase::SetKind(std::uint32_t kind) {
  AreaFlags = kind & (AreaNetmail | AreaEchomail | AreaLocal);
}

Appended MessageBase::Append(const AreaMessage& message) {
  ClearStatus();
  // Both dates given are set below: the new message need not read the clock for them.
  dates_given_ = message.Written.Year != 0 && message.Arrived.Year != 0;
  const bool begun = StartNewMsg();
  dates_given_ = false;
  if (!begun) {
    NoteFailure();
    return Appended::kNotBegun;
  }
  // The MSGID leads, and the address control lines that a netmail area needs follow it.
  std::string_view text = message.Text;
  std::string serial;
  if (text.starts_with(kMsgidPrefix)) {
    const std::size_t end = text.find(kLineEnd);
    const std::size_t take = end == std::string_view::npos ? text.size() : end + 1;
    WriteTextLines(text.substr(0, take));
    if (!MsgidLineAsBuilt(text.substr(0, take), MsgidHead(message.Orig))) {
      const std::size_t line = std::min(take == text.size() ? take : end, kMaxTextLength - 1);
      serial = ExtractWord(3, text.substr(0, line), " ");
    }
    text.remove_prefix(take);
  }
  PlaceOrigAddr(message.Orig, serial);
  SetDestAddr(message.Dest);
  SetFrom(message.From);
  SetTo(message.To);
  SetSubject(message.Subject);
  // A date not given is the time of the append, as a new message has it.
  if (message.Written.Year != 0) SetDateWritten(message.Written);
  if (message.Arrived.Year != 0) SetDateArrived(message.Arrived);
  for (std::uint32_t bit = 1; bit <= 0x8000; bit <<= 1) {
    if ((message.Attributes & bit) != 0) SetAttr(bit, true);
  }
  SeekText(GetTextSize());
  WriteTextLines(text);
  if (!WriteMsg()) {
    NoteFailure();
    CloseMsg();
    return Appended::kNotStored;
  }
  if (!CloseMsg()) {
    NoteFailure();
    return Appended::kNotClosed;
  }
  return Appended::kStored;
}

// ---------------------------------------------------------------------------------------
// Message numbers, for formats that number their messages densely.

void MessageBase::SeekFirst(std::int32_t number) {
  CurrentMsgNum = number > 0 ? number - 1 : 0;
  SeekNext();
}

// Stops at the next number that exists, or at 0 when there is none. With messages 2 and 5,
// successive calls from 0 give 2, 5 and 0. As 0 is also the starting point, one more call begins
// again at 2.
void MessageBase::SeekNext() {
  const std::int32_t high = GetHighMsgNum();
  if (CurrentMsgNum < 0) CurrentMsgNum = 0;
  while (true) {
    if (CurrentMsgNum >= high) {
      CurrentMsgNum = 0;
      return;
    }
    ++CurrentMsgNum;
    if (MsgExists(CurrentMsgNum)) return;
  }
}

// Number 0 stands for no message. After SetMsgNum this tells only that the number is not 0, not
// that the message exists.
bool MessageBase::SeekFound() { return CurrentMsgNum != 0; }

// ---------------------------------------------------------------------------------------
// Text lines. Without a text stream the text reads as empty and writes go nowhere.

void MessageBase::ReadTextLineZ(char* buffer, std::int32_t capacity) {
  if (TextStream == nullptr) {
    // Even the empty string needs one byte for its NUL, so a buffer without room is left alone.
    if (capacity > 0) buffer[0] = '\0';
    return;
  }
  ReadStreamLine(*TextStream, buffer, capacity);
}

void MessageBase::ReadTextLine(std::string& line) {
  char buffer[kMaxTextLength + 1];
  ReadTextLineZ(buffer, sizeof buffer);
  line.assign(buffer);
}

// Writes the lines as they stand: the line ends must already be in them, as AddTextLine puts them.
void MessageBase::WriteTextLines(std::string_view lines) {
  if (TextStream == nullptr || lines.empty()) return;
  TextStream->Write(lines.data(), static_cast<std::int32_t>(lines.size()));
}

// Without a stream both values are 0, so the text is at its end and loops over the lines do not
// run.
bool MessageBase::TextEnd() { return GetTextPos() == GetTextSize(); }

void MessageBase::SeekText(std::int32_t position) {
  if (TextStream != nullptr) TextStream->Seek(position);
}

std::int32_t MessageBase::GetTextPos() { return TextStream == nullptr ? 0 : TextStream->GetPos(); }

std::int32_t MessageBase::GetTextSize() {
  return TextStream == nullptr ? 0 : TextStream->GetSize();
}

// Without a stream the whole block is zeroed, so the caller never sees old buffer contents; a
// count of zero or less touches nothing.
void MessageBase::ReadTextBlock(void* buffer, std::int32_t count) {
  if (count <= 0) return;
  if (TextStream == nullptr) {
    std::memset(buffer, 0, static_cast<std::size_t>(count));
    return;
  }
  TextStream->Read(buffer, count);
}

// ---------------------------------------------------------------------------------------
// Control lines.

bool MessageBase::FindControlLineZ(const char* name, char* buffer, std::int32_t capacity) {
  const std::size_t length = name == nullptr ? 0 : std::strlen(name);
  SeekText(0);
  while (!TextEnd()) {
    ControlLineStart = GetTextPos();
    ReadTextLineZ(buffer, capacity);
    const std::int32_t after = GetTextPos();
    if (capacity > 0 && std::strncmp(buffer, name == nullptr ? "" : name, length) == 0) {
      ControlLineEnd = after;
      return true;
    }
    if (after <= ControlLineStart) break;  // a stream in error does not move on
  }
  return false;
}

bool MessageBase::FindControlLineExtentZ(const char* name) {
  // Only as much of each line as the name is long is compared: the rest need not be kept.
  std::string buffer((name == nullptr ? 0 : std::strlen(name)) + 1, '\0');
  return FindControlLineZ(name, buffer.data(), static_cast<std::int32_t>(buffer.size()));
}

void MessageBase::ReplaceControlLineZ(const char* name, const char* line) {
  if (!FindControlLineExtentZ(name)) {
    AddControlLineZ(line);
    return;
  }
  std::string text = line == nullptr ? "" : line;
  text += kLineEnd;
  SpliceText(*TextStream, ControlLineStart, ControlLineEnd, text);
}

void MessageBase::ReplaceControlLine(std::string_view name, std::string_view line) {
  // A message just begun has no lines to look through: the line is its first.
  if (TextStream != nullptr && TextStream->GetSize() == 0) {
    std::string text = CutText(UpToNul(line));
    text += kLineEnd;
    SeekText(0);
    TextStream->WriteText(text);
    return;
  }
  const std::string z_name(UpToNul(name));
  const std::string z_line = CutText(std::string(UpToNul(line)));
  ReplaceControlLineZ(z_name.c_str(), z_line.c_str());
}

void MessageBase::DeleteControlLineZ(const char* name) {
  if (!FindControlLineExtentZ(name)) return;
  SpliceText(*TextStream, ControlLineStart, ControlLineEnd, {});
}

void MessageBase::DeleteControlLine(std::string_view name) {
  const std::string z_name(UpToNul(name));
  DeleteControlLineZ(z_name.c_str());
}

std::int32_t MessageBase::ControlLinesEnd() {
  const std::int32_t size = GetTextSize();
  bool seen_control_line = false;
  char first[2];
  SeekText(0);
  while (!TextEnd()) {
    const std::int32_t start = GetTextPos();
    ReadTextLineZ(first, sizeof first);
    if (first[0] == kControlMark) {
      seen_control_line = true;
    } else if (seen_control_line) {
      return start;
    }
    if (GetTextPos() <= start) break;
  }
  return size;
}

void MessageBase::AddControlLineZ(const char* line) {
  if (TextStream == nullptr) return;
  const std::int32_t at = ControlLinesEnd();
  std::string text = line == nullptr ? "" : line;
  text += kLineEnd;
  if (at == GetTextSize()) {
    SeekText(at);
    TextStream->WriteText(text);
    return;
  }
  SpliceText(*TextStream, at, at, text);
}

// ---------------------------------------------------------------------------------------
// Address control lines.

void MessageBase::ScanAddressLines(FidoAddress* orig, FidoAddress* dest) {
  std::string line;
  SeekText(0);
  while (!TextEnd()) {
    const std::int32_t start = GetTextPos();
    ReadTextLine(line);
    if (!line.empty() && line.front() == kControlMark) {
      if (orig != nullptr) ParseOrigLine(line, *orig);
      if (dest != nullptr) ParseDestLine(line, *dest);
    }
    if (GetTextPos() <= start) break;
  }
}

void MessageBase::GetOrigAddr(FidoAddress& address) { ScanAddressLines(&address, nullptr); }
void MessageBase::GetDestAddr(FidoAddress& address) { ScanAddressLines(nullptr, &address); }

void MessageBase::PlaceOrigAddr(const FidoAddress& address, std::string_view serial) {
  HeaderOrig = address;
  if (!serial.empty()) ReplaceControlLine(kMsgidPrefix, MsgidLine(address, serial));
  if (!TestAreaFlag(AreaNetmail)) return;
  FidoAddress dest;
  if (HeaderDest) {
    dest = *HeaderDest;
  } else {
    GetDestAddr(dest);  // a message read: what its text says
  }
  ReplaceControlLine(kIntlPrefix, IntlLine(dest, address));
  if (address.Point == 0) {
    DeleteControlLine(kFmptPrefix);
  } else {
    ReplaceControlLine(kFmptPrefix, FmptLine(address.Point));
  }
}

void MessageBase::SetDestAddr(const FidoAddress& address) {
  HeaderDest = address;
  if (!TestAreaFlag(AreaNetmail)) return;
  FidoAddress orig;
  if (HeaderOrig) {
    orig = *HeaderOrig;
  } else {
    GetOrigAddr(orig);  // a message read: what its text says
  }
  ReplaceControlLine(kIntlPrefix, IntlLine(address, orig));
  if (address.Point == 0) {
    DeleteControlLine(kToptPrefix);
  } else {
    ReplaceControlLine(kToptPrefix, ToptLine(address.Point));
  }
}

// ---------------------------------------------------------------------------------------
// Common state.

std::unique_ptr<MemoryStream> MessageBase::NewMemoryStream(std::int32_t size_hint) {
  if (SpareText == nullptr) return std::make_unique<MemoryStream>(size_hint);
  SpareText->Empty();
  return std::move(SpareText);
}

void MessageBase::SetTextStream(std::unique_ptr<Stream> stream) {
  // A message's text in memory is kept for the next one: its block need not be made again.
  if (SpareText == nullptr && dynamic_cast<MemoryStream*>(TextStream.get()) != nullptr) {
    SpareText.reset(static_cast<MemoryStream*>(TextStream.release()));
  }
  TextStream = std::move(stream);
  HeaderOrig.reset();
  HeaderDest.reset();
}

// True only if the whole mask is set: asking for two flags where one is on gives false, and a mask
// of 0 gives true.
bool MessageBase::TestAreaFlag(std::uint32_t mask) { return (AreaFlags & mask) == mask; }

void MessageBase::SetDatesToNow() {
  if (dates_given_) return;
  DateTimeRec now;
  now = Os().Now();
  SetDateWritten(now);
  SetDateArrived(now);
}

const std::string& MessageBase::MsgidHead(const FidoAddress& orig) {
  if (!msgid_head_of_ || *msgid_head_of_ != orig) {
    msgid_head_ = MsgidLine(orig, {});
    msgid_head_of_ = orig;
  }
  return msgid_head_;
}

void MessageBase::SetPath(std::string_view path) { Path = CutText(std::string(path)); }

}  // namespace tovik

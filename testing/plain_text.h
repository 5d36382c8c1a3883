// The text machinery every format shares, over a stream of its own and without a format:
// its line, control-line and address operations work, its format operations do nothing.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "msgbase/message_base.h"
#include "msgbase/stream.h"

namespace tovik::testing {

// Makes MessageBase usable without any stored messages: the constructor passes a stream to
// SetTextStream, the overrides stand in for a format, and the using declarations make the shared
// text members public so that a test can call them directly on that stream.
class PlainText : public MessageBase {
 public:
  // The stream is moved in, so the caller gives up its ownership.
  PlainText(Platform& os, std::unique_ptr<Stream> stream) : MessageBase(os) {
    SetTextStream(std::move(stream));
  }

  // Opening, creating and looking for a base answer false, so a caller that checks the result goes
  // no further.
  bool OpenBase(std::string_view) override { return false; }
  bool OpenBaseToRead(std::string_view) override { return false; }
  bool CreateBase(std::string_view) override { return false; }
  bool BaseExists(std::string_view) override { return false; }
  void CloseBase() override {}
  bool MsgExists(std::int32_t) override { return false; }
  bool ReadMsg() override { return false; }
  bool CloseMsg() override { return false; }
  // Zero messages, which agrees with MsgExists answering false for any number.
  std::int32_t GetHighMsgNum() override { return 0; }
  std::int32_t GetMsgCount() override { return 0; }
  // The header fields are not stored: a name given to SetFrom is dropped, and GetFrom still
  // returns an empty string.
  std::string GetFrom() override { return {}; }
  std::string GetTo() override { return {}; }
  std::string GetSubject() override { return {}; }
  void SetFrom(std::string_view) override {}
  void SetTo(std::string_view) override {}
  void SetSubject(std::string_view) override {}
  bool IsAttr(std::uint32_t) override { return false; }
  void SetAttr(std::uint32_t, bool) override {}
  // The caller's record is left as it was, so a test can read from it no more than it put there
  // itself.
  void GetDateWritten(DateTimeRec&) override {}
  void GetDateArrived(DateTimeRec&) override {}
  void SetDateWritten(const DateTimeRec&) override {}
  void SetDateArrived(const DateTimeRec&) override {}
  bool WriteMsg() override { return false; }
  bool StartNewMsg() override { return false; }

  // The text machinery, open to the tests.
  using MessageBase::AddControlLineZ;
  using MessageBase::ControlLinesEnd;
  using MessageBase::DeleteControlLine;
  using MessageBase::FindControlLineZ;
  using MessageBase::GetDestAddr;
  using MessageBase::GetOrigAddr;
  using MessageBase::GetTextPos;
  using MessageBase::GetTextSize;
  using MessageBase::NewFileStream;
  using MessageBase::NewMemoryStream;
  using MessageBase::PlaceOrigAddr;
  using MessageBase::ReadTextLine;
  using MessageBase::ReadTextLineZ;
  using MessageBase::ReplaceControlLine;
  using MessageBase::SeekFound;
  using MessageBase::SeekText;
  using MessageBase::SetDestAddr;
  using MessageBase::SetTextStream;
  using MessageBase::TestAreaFlag;
  using MessageBase::TextEnd;
  using MessageBase::WriteTextLines;
};

}  // namespace tovik::testing

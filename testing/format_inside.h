// A message-base format with its inner operations open to a test: the per-message steps
// (start, fill, store, close; seek, read a header field, read a line) that its own tests
// drive one at a time to reach the states between them, which the message area never stops
// in. The programs see a format only as a MessageArea.
#pragma once

#include <string>
#include <string_view>

#include "msgbase/message_base.h"
#include "msgbase/message_text.h"

namespace tovik::testing {

// One text line as a base writes it: up to a NUL, at most 255 characters, and a CR.
inline std::string LineText(std::string_view line) {
  std::string text;
  AddTextLine(text, line);
  return text;
}

template <class Format>
class Inside : public Format {
 public:
  using Format::Format;

  using Format::BaseExists;
  using Format::CloseBase;
  using Format::CloseMsg;
  using Format::CreateBase;
  using Format::GetDateWritten;
  using Format::GetDestAddr;
  using Format::GetError;
  using Format::GetFrom;
  using Format::GetHighMsgNum;
  using Format::GetMsgCount;
  using Format::GetMsgNum;
  using Format::GetOrigAddr;
  using Format::GetPath;
  using Format::GetSubject;
  using Format::GetTextSize;
  using Format::GetTextStream;
  using Format::GetTo;
  using Format::IsAttr;
  using Format::IsOpen;
  using Format::MsgExists;
  using Format::OpenBase;
  using Format::PlaceOrigAddr;
  using Format::ReadMsg;
  using Format::ReadTextBlock;
  using Format::ReadTextLine;
  using Format::ReadTextLineZ;
  using Format::SeekFirst;
  using Format::SeekFound;
  using Format::SeekNext;
  using Format::SeekText;
  using Format::SetAttr;
  using Format::SetDateArrived;
  using Format::SetDateWritten;
  using Format::SetDestAddr;
  using Format::SetError;
  using Format::SetFrom;
  using Format::SetMsgNum;
  using Format::SetSubject;
  using Format::SetTo;
  using Format::StartNewMsg;
  using Format::TextEnd;
  using Format::WriteMsg;
  using Format::WriteTextLines;
};

}  // namespace tovik::testing

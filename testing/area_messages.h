// An area read back as a mail reader sees it, for tests to check what was stored: every
// message in order, with its header fields and its text lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "msgbase/areas.h"
#include "msgbase/message_area.h"
#include "msgbase/message_text.h"
#include "msgbase/msgid_serial.h"
#include "support/posix_platform.h"

namespace tovik::testing {

struct StoredMessage {
  std::int32_t Number = 0;
  std::string From, To, Subject;
  FidoAddress Orig, Dest;
  std::uint32_t Attributes = 0;    // the 16 attribute bits of the header
  std::vector<std::string> Lines;  // every text line, control lines included
};

// A message to append: its header fields, and the lines of its text, each ended by a CR as
// a base writes a text line.
inline AreaMessage NewMessage(std::string from, std::string to, std::string subject,
                              const std::vector<std::string>& lines = {}) {
  AreaMessage m;
  m.From = std::move(from);
  m.To = std::move(to);
  m.Subject = std::move(subject);
  for (const std::string& line : lines) AddTextLine(m.Text, line);
  return m;
}

// The message with a new MSGID of its origin address as its first line, as a program that
// posts gives it.
inline AreaMessage WithMsgid(Platform& os, AreaMessage m) {
  std::string text;
  AddTextLine(text, MsgidLine(m.Orig, NewSerialText(os)));
  m.Text.insert(0, text);
  return m;
}

// Appends the message to the area `area_id`, opened or made for it, and closes the area
// again; true when it was stored.
inline bool AppendToArea(Platform& os, const std::string& area_id, const AreaMessage& message,
                         std::uint32_t kind = 0) {
  std::unique_ptr<MessageArea> base;
  if (!OpenOrCreateArea(os, base, area_id)) {
    CloseArea(base);
    return false;
  }
  if (kind != 0) base->SetKind(kind);
  const bool stored = base->Append(message) == Appended::kStored;
  return CloseArea(base) && stored;
}

// The text lines of a message as a mail reader reads them: at most 255 characters each.
inline std::vector<std::string> LinesOf(const AreaMessage& message) {
  return TextLines(message.Text, 255);
}

// Every message of the area `area_id` (format letter and path), read through `os`. A base
// that does not open, or a message that does not read, is a test failure and sets `*ok`
// false; the messages that read are returned all the same.
inline std::vector<StoredMessage> ReadAreaMessages(Platform& os, const std::string& area_id,
                                                   bool* ok = nullptr) {
  std::vector<StoredMessage> out;
  bool all = true;
  std::unique_ptr<MessageArea> base;
  if (!NewArea(os, base, area_id) || !base->Open(ParseAreaId(area_id).Path)) {
    ADD_FAILURE() << "the area " << area_id << " does not open";
    if (ok != nullptr) *ok = false;
    return out;
  }
  const std::int32_t out_of_order = ReadArea(
      *base, 1,
      [&](const AreaMessage& message) {
        out.push_back(StoredMessage{message.Number, message.From, message.To, message.Subject,
                                    message.Orig, message.Dest, message.Attributes,
                                    LinesOf(message)});
        return true;
      },
      [&](std::int32_t n, const Status& status) {
        ADD_FAILURE() << "message " << n << " of " << area_id
                      << " does not read: " << StatusText(status);
        all = false;
        return true;
      });
  if (out_of_order != 0) {
    ADD_FAILURE() << "the numbers of " << area_id << " run out of order at " << out_of_order;
    all = false;
  }
  base->Close();
  if (ok != nullptr) *ok = all;
  return out;
}

// Walks the area `area_id` as a reader finds it after a power cut, calling `each` for every
// message that reads. False when there is no area to read: no files, or the empty files of a
// base whose making never reached the disk. An area that is there but does not open, and a
// message listed that does not read, are test failures.
inline bool ReadAreaAfterCut(Platform& os, const std::string& area_id,
                             const std::function<void(const AreaMessage&)>& each) {
  const AreaIdParts id = ParseAreaId(area_id);
  std::unique_ptr<MessageArea> base;
  if (!OpenAreaToRead(os, base, area_id)) {
    const bool never_made = !base->Exists(id.Path) || base->EmptyRemains(id.Path);
    EXPECT_TRUE(never_made) << "the area does not open: " << StatusText(base->Error());
    return false;
  }
  ReadArea(
      *base, 1,
      [&](const AreaMessage& message) {
        each(message);
        return true;
      },
      [&](std::int32_t n, const Status& status) {
        ADD_FAILURE() << "message " << n << " is listed but does not read: " << StatusText(status);
        return true;
      });
  base->Close();
  return true;
}

// The same through the real file system.
inline std::vector<StoredMessage> ReadAreaMessages(const std::string& area_id, bool* ok = nullptr) {
  PosixPlatform os;
  return ReadAreaMessages(os, area_id, ok);
}

}  // namespace tovik::testing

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
#include "msgbase/message_base.h"
#include "support/posix_platform.h"

namespace tovik::testing {

struct StoredMessage {
  std::int32_t Number = 0;
  std::string From, To, Subject;
  FidoAddress Orig, Dest;
  std::uint32_t Attributes = 0;    // the 16 attribute bits of the header
  std::vector<std::string> Lines;  // every text line, control lines included
};

// Every message of the area `area_id` (format letter and path), read through `os`. A base
// that does not open, or a message that does not read, is a test failure and sets `*ok`
// false; the messages that read are returned all the same.
inline std::vector<StoredMessage> ReadAreaMessages(Platform& os, const std::string& area_id,
                                                   bool* ok = nullptr) {
  std::vector<StoredMessage> out;
  bool all = true;
  std::unique_ptr<MessageBase> base;
  if (!NewMsgBase(os, base, area_id) || !base->OpenBase(ParseAreaId(area_id).Path)) {
    ADD_FAILURE() << "the area " << area_id << " does not open";
    if (ok != nullptr) *ok = false;
    return out;
  }
  for (base->SeekFirst(1); base->SeekFound(); base->SeekNext()) {
    StoredMessage m;
    m.Number = base->GetMsgNum();
    if (!base->ReadMsg()) {
      ADD_FAILURE() << "message " << m.Number << " of " << area_id << " does not read";
      all = false;
      continue;
    }
    m.From = base->GetFrom();
    m.To = base->GetTo();
    m.Subject = base->GetSubject();
    base->GetOrigAddr(m.Orig);
    base->GetDestAddr(m.Dest);
    for (std::uint32_t bit = 1; bit <= 0x8000; bit <<= 1) {
      if (base->IsAttr(bit)) m.Attributes |= bit;
    }
    base->SeekText(0);
    while (!base->TextEnd()) {
      std::string line;
      base->ReadTextLine(line);
      m.Lines.push_back(line);
    }
    base->CloseMsg();
    out.push_back(std::move(m));
  }
  base->CloseBase();
  if (ok != nullptr) *ok = all;
  return out;
}

// Walks the area `area_id` as a reader finds it after a power cut, calling `each` for every
// message that reads. False when there is no area to read: no files, or the empty files of a
// base whose making never reached the disk. An area that is there but does not open, and a
// message listed that does not read, are test failures.
inline bool ReadAreaAfterCut(Platform& os, const std::string& area_id,
                             const std::function<void(MessageBase&)>& each) {
  const AreaIdParts id = ParseAreaId(area_id);
  std::unique_ptr<MessageBase> base;
  if (!OpenAreaToRead(os, base, area_id)) {
    const bool never_made = !base->BaseExists(id.Path) || base->EmptyRemains(id.Path);
    EXPECT_TRUE(never_made) << "the area does not open: error " << base->GetError();
    return false;
  }
  for (base->SeekFirst(1); base->SeekFound(); base->SeekNext()) {
    if (!base->ReadMsg()) {
      ADD_FAILURE() << "message " << base->GetMsgNum() << " is listed but does not read";
      continue;
    }
    each(*base);
    base->CloseMsg();
  }
  base->CloseBase();
  return true;
}

// The same through the real file system.
inline std::vector<StoredMessage> ReadAreaMessages(const std::string& area_id, bool* ok = nullptr) {
  PosixPlatform os;
  return ReadAreaMessages(os, area_id, ok);
}

}  // namespace tovik::testing

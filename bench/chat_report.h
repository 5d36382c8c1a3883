// The message the benchmarks of the message areas store: a 3 KB chat report as the poster
// gives it to an area (the area makes its MSGID).
#pragma once

#include <string>

#include "msgbase/attributes.h"
#include "msgbase/fido_address.h"
#include "msgbase/message_area.h"

namespace tovik::bench {

// Twelve lines of 249 characters from `from` to All, between `head` and `tail` (CR-ended
// lines, or empty).
inline AreaMessage ChatReport(const std::string& from, const std::string& head = {},
                              const std::string& tail = {}) {
  AreaMessage m;
  m.From = from;
  m.To = "All";
  m.Subject = "Chat report";
  m.Orig = FidoAddress{2, 5020, 1234, 0};
  m.Attributes = kMsgLocal;
  m.Text = head;
  for (int i = 0; i < 12; ++i) m.Text += std::string(249, 'a') + "\r";
  m.Text += tail;
  return m;
}

}  // namespace tovik::bench

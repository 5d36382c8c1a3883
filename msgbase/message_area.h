// A message area as the programs see it: opened or created, walked message by message, each
// message read as a value, new messages appended as values, and the one error the last
// operation met. Every format (Squish, JAM, *.MSG) stands behind this interface; the factory
// in msgbase/areas.h hands it out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/fido_address.h"
#include "support/dates.h"
#include "support/status.h"

namespace tovik {

// Area-kind flags (MessageArea::SetKind).
inline constexpr std::uint32_t AreaNetmail = 1;
inline constexpr std::uint32_t AreaEchomail = 2;
inline constexpr std::uint32_t AreaLocal = 4;

// The area-kind flag for an area type letter of a job ("N", "E", "L", either case); 0 for any
// other letter.
std::uint32_t AreaFlagFromLetter(char letter);

// One message: its header fields and its text as stored, CR-ended lines with the control
// lines (first byte 0x01) among them.
struct AreaMessage {
  std::int32_t Number = 0;  // given by the area when read; not used when appended
  std::string From, To, Subject;
  FidoAddress Orig, Dest;
  std::uint32_t Attributes = 0;  // the 16 attribute bits of the header
  DateTimeRec Written, Arrived;  // appended without a year: the time of the append
  std::string Text;
};

// How an append ended: stored, or at which step it stopped.
enum class Appended {
  kStored,     // stored and closed
  kNotBegun,   // no new message could be begun: nothing was written
  kNotStored,  // begun but not stored: the area is as it was
  kNotClosed,  // stored, but what held it open could not be closed
};

class MessageArea {
 public:
  virtual ~MessageArea() = default;

  // Opens the area at `path` to read and write it.
  virtual bool Open(std::string_view path) = 0;
  // Opens the area to read it only: its files are opened read-only, no write lock is taken,
  // nothing is made or changed, so that a user who may only read the area can read it.
  virtual bool OpenToRead(std::string_view path) = 0;
  // Makes a new empty area (and takes over the empty files EmptyRemains finds).
  virtual bool Create(std::string_view path) = 0;
  // True when any file of the area is there: an area with files missing is damaged, not
  // absent, and must not be created over.
  virtual bool Exists(std::string_view path) = 0;
  // True when the area's files that are there hold nothing at all: what a power cut leaves
  // of an area whose making never reached the disk, made afresh by OpenOrCreateArea.
  virtual bool EmptyRemains(std::string_view path) = 0;
  virtual void Close() = 0;

  // The messages the area counts, and the highest number it holds.
  virtual std::int32_t Count() = 0;
  virtual std::int32_t HighNumber() = 0;
  // The walk: goes to the first message numbered `from` or above, or to the next message;
  // both give the number of the message reached, 0 when there is none.
  virtual std::int32_t WalkFrom(std::int32_t from) = 0;
  virtual std::int32_t WalkNext() = 0;
  // Reads the message the walk stands on.
  virtual bool Read(AreaMessage& message) = 0;

  // Sets the kind of the area (AreaNetmail, AreaEchomail, AreaLocal; 0 none), which decides
  // the address control lines and the header type new messages get.
  virtual void SetKind(std::uint32_t kind) = 0;
  // Appends a new message. Its MSGID is the text's first line when that is one (the serial is
  // kept), else a new one; the address control lines of a netmail area follow it.
  virtual Appended Append(const AreaMessage& message) = 0;

  // Waits until the messages stored since the last commit are on the disk, so that a power
  // cut cannot take back what the caller then records as done. False when the disk cannot
  // promise it.
  virtual bool Commit() = 0;
  // While on, the area may keep the new messages in memory and write them all at the next
  // Commit, which then stores all of them or, failing, those that fit (KeptOfHeld). Off by
  // default. Such a Commit leaves the held messages whole on the disk and moves the area's
  // commit point past them, but the wait for the commit point itself (a base header, the
  // directory's names) is left to the next Commit: only a Commit with nothing held makes
  // everything stored last.
  virtual void HoldWrites(bool on) = 0;
  // The bytes of messages kept for the next Commit (0 when none).
  virtual std::int64_t HeldBytes() const = 0;
  // How many of the messages held back at the last Commit it stored, the first ones in their
  // order; -1 when it held none.
  virtual std::int32_t KeptOfHeld() const = 0;
  // The most messages the area keeps back at once.
  virtual std::size_t HoldLimit() const = 0;

  // What the last operation met when it failed (Ok when it did not): the file and the errno,
  // or kDamaged for a file that is not what it should be.
  virtual Status Error() const = 0;
};

// The MSGID of a message text (address and serial, without the line's name); empty when its
// text has none.
std::string MsgidOfText(std::string_view text);

// The text cut into lines as the areas read them: a line ends at CR (CR LF taken as one), at
// NUL or at the text's end; at most `max_length` characters of each line are kept.
std::vector<std::string> TextLines(std::string_view text, std::size_t max_length);

// Walks the open area from message `from` on, reading every message: `each` gets every message that
// reads, `unread` the number and the error of every one that does not; either returns false to end
// the walk. A damaged index could lead a walk in circles, so the numbers must rise and no walk
// takes more steps than the area has numbers. Returns 0, or the number at which the numbers ran out
// of order.
std::int32_t ReadArea(MessageArea& area, std::int32_t from,
                      const std::function<bool(const AreaMessage&)>& each,
                      const std::function<bool(std::int32_t, const Status&)>& unread);

}  // namespace tovik

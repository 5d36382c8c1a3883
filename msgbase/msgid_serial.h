// The serials of message ids (the last word of a MSGID line). A serial follows the Unix clock
// in seconds and is never handed out twice by the programs of a station: each one is past
// the last one handed out before, s = max(last + 1, now), however far ahead of the clock the
// last one runs (a clock set back, or a station that posted many messages in a second).
//
// The last serial is kept in one state per station or user (the platform's serial memory
// says where): the station's sequence directory, shared with the tosser and its tools, whose
// one file is named by the next free serial and renamed past the ones taken; or a state file
// holding the last serial reserved, replaced under a lock. Serials are reserved ahead of use,
// a block at a time, and the state that records the block is on the disk before the first of
// them is handed out: a run cut short skips serials, it never repeats one.
//
// Where the state cannot be used, no serial is handed out from anywhere else (a private
// sequence beside the shared one would repeat its serials): the memory's error says why, and
// the caller stores nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/platform.h"

namespace tovik {

// The clock in seconds, as a serial.
std::uint32_t SerialFromClock(Platform& os);

// Makes sure `count` serials are reserved for this run (a block is reserved from the state
// when fewer are left). False when the state cannot be used: os.Serials().error says why.
bool ReserveSerials(Platform& os, std::uint32_t count);

// The next serial of this run, from the reserved block (reserving one when it is used up).
// When the state cannot be used, a serial from the clock and this run's memory alone, with
// os.Serials().error set: a message carrying it must not be stored.
std::uint32_t NextSerial(Platform& os);
// The same, as a MSGID writes it: eight lower-case hex digits.
std::string NewSerialText(Platform& os);

// How a state file holds a serial: eight hex digits and a line end. Reading gives false for
// anything else.
std::string SerialFileText(std::uint32_t serial);
bool ParseSerialFileText(std::string_view text, std::uint32_t& serial);

}  // namespace tovik

// The serials of message ids (the last word of a MSGID line). A serial is made from the clock
// (seconds and hundredths), so that it never goes back; but two runs that post in the same
// hundredth would then give the same serial, and a tosser's dupe check drops the second
// message. So the runs that post from one directory share a small state file that holds the
// last serial handed out: a run reserves a block of serials after it, under the file's lock,
// and hands them out one by one, never below the clock's value. Serials may run ahead of the
// clock by at most an hour's worth; beyond that a run sleeps until the clock catches up.
//
// A station whose tosser keeps a sequence directory (the seq_dir of the platform's serial
// memory) shares one sequence with the tosser and its tools instead: a serial is taken from
// the directory's file, which is then renamed to the next serial, never below the clock in
// seconds. The state file is not used then.
//
// Where the state file cannot be used (a read-only directory, a lock that is never given),
// each run falls back to the clock alone: a serial is the clock's value, and when that is not
// past the last one handed out, the run sleeps until the clock has moved on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/platform.h"

namespace tovik {

// The clock gives 100 of them a second, in steps of 128 a second (the hundredths fill the
// low seven bits).
inline constexpr std::uint32_t kSerialsPerSecond = 128;
// How far serials may run ahead of the clock.
inline constexpr std::uint32_t kSerialLead = 3600 * kSerialsPerSecond;
// Serials reserved at one visit of the state file.
inline constexpr std::uint32_t kSerialBlock = 64;
// How long a run waits for the state file's lock before it does without the file.
inline constexpr int kSerialLockWaitMs = 10000;

// The serial the clock gives now (the lowest serial that may be handed out now).
std::uint32_t SerialFromClock(Platform& os);

// The next serial of this run: past every serial handed out from this directory before, by
// this run or another one that shares the state file, and never below the clock's value.
std::uint32_t NextSerial(Platform& os);
// The same, as a MSGID writes it: eight lower-case hex digits.
std::string NewSerialText(Platform& os);

// How a state file holds a serial: eight hex digits and a line end. Reading gives false for
// anything else.
std::string SerialFileText(std::uint32_t serial);
bool ParseSerialFileText(std::string_view text, std::uint32_t& serial);

}  // namespace tovik

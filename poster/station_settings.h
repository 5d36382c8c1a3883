// What a station's tosser configuration says about the station itself, beside its areas: the
// settings that Tovik takes as its defaults where its own configuration and the command line
// say nothing (the echo-toss log, the station's addresses, the sysop's name, the netmail
// area, the sequence directory of message ids).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

struct StationSettings {
  std::vector<std::string> Addresses;  // every Address line's address text, in order
  std::string Sysop;
  std::string EchoTossLog;
  std::string NetmailArea;  // the tag of the first netmail area
  std::string SeqDir;
  std::int64_t SeqOutrun = 0;  // seconds; 0: not given

  friend bool operator==(const StationSettings&, const StationSettings&) = default;
};

// Takes one line as the hpt tosser acts on it (comments removed, variables expanded); lines
// of other keywords change nothing. The first line of a one-value keyword counts, as the
// tosser takes it.
void TakeHptStationLine(StationSettings& settings, std::string_view line);
// The same for a Squish-style configuration, which names addresses only.
void TakeSquishStationLine(StationSettings& settings, std::string_view line);

// A SeqOutrun value: a number with an optional unit, s, m(inutes), h, d, w or y (365 days);
// a bare number is seconds. False for anything else.
bool ParseOutrun(std::string_view text, std::int64_t& seconds);

}  // namespace tovik

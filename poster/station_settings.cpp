/*
 * Takes a tosser configuration one line at a time into a StationSettings that the caller passes in
 * again for the next line. Each line is split into an upper-cased keyword and its trimmed rest,
 * and the keyword picks the field to fill. Addresses pile up in order while the one-value fields
 * keep the first value they get, so lines must arrive in file order. ParseOutrun keeps no state.
 */
#include "poster/station_settings.h"

#include <limits>

#include "support/text.h"

namespace tovik {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The keyword (upper-cased) and the trimmed rest of a configuration line.
std::string KeywordOf(std::string_view line, std::string_view* rest) {
  line = Trim(line);
  std::size_t end = 0;
  while (end < line.size() && !IsBlank(line[end])) ++end;
  *rest = Trim(line.substr(end));
  return UpStr(line.substr(0, end));
}

std::string_view FirstWordOf(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && !IsBlank(text[end])) ++end;
  return text.substr(0, end);
}

// An empty string doubles as "not given yet", so no separate flag is needed.
void SetOnce(std::string& setting, std::string_view value) {
  if (setting.empty()) setting = std::string(value);
}

}  // namespace

void TakeHptStationLine(StationSettings& settings, std::string_view line) {
  std::string_view rest;
  const std::string keyword = KeywordOf(line, &rest);
  // Without this a bare "Address" would add an empty entry to the list.
  if (rest.empty()) return;
  if (keyword == "ADDRESS") {
    settings.Addresses.emplace_back(FirstWordOf(rest));
  } else if (keyword == "SYSOP") {
    // The whole rest is kept, since a name may hold blanks; the other values end at the first one.
    SetOnce(settings.Sysop, rest);
  } else if (keyword == "ECHOTOSSLOG") {
    SetOnce(settings.EchoTossLog, FirstWordOf(rest));
  } else if (keyword == "NETMAILAREA" || keyword == "NETAREA") {
    SetOnce(settings.NetmailArea, FirstWordOf(rest));
  } else if (keyword == "SEQDIR") {
    SetOnce(settings.SeqDir, FirstWordOf(rest));
  } else if (keyword == "SEQOUTRUN") {
    std::int64_t seconds = 0;
    // A value of 0 or one that fails to parse leaves the field at "not given", open for a later
    // line.
    if (settings.SeqOutrun == 0 && ParseOutrun(FirstWordOf(rest), seconds)) {
      settings.SeqOutrun = seconds;
    }
  }
}

void TakeSquishStationLine(StationSettings& settings, std::string_view line) {
  std::string_view rest;
  if (KeywordOf(line, &rest) == "ADDRESS" && !rest.empty()) {
    settings.Addresses.emplace_back(FirstWordOf(rest));
  }
}

bool ParseOutrun(std::string_view text, std::int64_t& seconds) {
  std::int64_t unit = 1;
  if (!text.empty() && !(text.back() >= '0' && text.back() <= '9')) {
    // Setting bit 0x20 folds a capital to lower case: 'W' (0x57) becomes 'w' (0x77).
    switch (text.back() | 0x20) {
      case 's':
        unit = 1;
        break;
      case 'm':
        unit = 60;
        break;
      case 'h':
        unit = 3600;
        break;
      case 'd':
        unit = 86400;
        break;
      case 'w':
        unit = 7 * 86400;
        break;
      case 'y':
        unit = 365 * 86400;
        break;
      default:
        return false;
    }
    text.remove_suffix(1);
  }
  // The unit is already removed, so a lone "d" is empty here and fails.
  if (text.empty() || text.size() > 12) return false;
  std::int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  // Written only on success: "15m" gives 15 * 60 = 900.
  seconds = n * unit;
  return true;
}

}  // namespace tovik

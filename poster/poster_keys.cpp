#include "poster/poster_keys.h"

#include <algorithm>
#include <array>
#include <string>

#include "support/text.h"

namespace tovik {

namespace {

// Every key Poster::ReadJobKey reads is listed here (and it answers from these lists).
constexpr std::array<std::string_view, 22> kSettingKeys = {"CHARSET",
                                                           "CONFIGCHARSET",
                                                           "CONSOLECHARSET",
                                                           "QUIET",
                                                           "MSGIDFILE",
                                                           "ORIGIN",
                                                           "TEARLINE",
                                                           "HPTPATH",
                                                           "SQUISH",
                                                           "TERMINATE",
                                                           "USEENCODEDMESSAGE",
                                                           "ENCODEDMESSAGE",
                                                           "USEENCODEDSTRING",
                                                           "BEGINENCODEDSTRING",
                                                           "ENDENCODEDSTRING",
                                                           "USEASKLUDGE",
                                                           "PATHTOECHOTOSSLOG",
                                                           "USECHRS",
                                                           "SECTIONSIZE",
                                                           "SECPERAREACOUNT",
                                                           "SECSINGLEFILECOUNT",
                                                           "SYNC"};
constexpr std::array<std::string_view, 8> kJobKeys = {"WHEN", "FILE",     "FROM",   "TO",
                                                      "SUBJ", "FROMADDR", "TOADDR", "FLAGS"};

}  // namespace

std::span<const std::string_view> PosterSettingKeys() { return kSettingKeys; }
std::span<const std::string_view> PosterJobKeys() { return kJobKeys; }

bool ConfigTextToCp866(std::vector<ConfigSection>& sections, Charset& charset,
                       std::string_view fallback_key) {
  for (std::string_view key : {std::string_view("CONFIGCHARSET"), fallback_key}) {
    if (key.empty()) continue;
    bool named = false;
    for (const ConfigSection& section : sections) {
      for (const std::string& line : section.Lines) {
        if (named || UpStr(FirstWord(line)) != key) continue;
        named = ParseCharset(AfterFirstWord(line), charset);
      }
    }
    if (named) break;
  }
  if (charset == Charset::kCp866) {
    for (ConfigSection& section : sections) {
      for (std::string& line : section.Lines) {
        if (line.size() > kMaxTextLength) line = CutText(line);
      }
    }
    // UTF-8 lines and none in another set of letters: a file from a UTF-8 editor.
    bool utf8 = false, other = false;
    for (const ConfigSection& section : sections) {
      for (const std::string& line : section.Lines) {
        if (LooksLikeUtf8(line)) {
          utf8 = true;
        } else if (std::any_of(line.begin(), line.end(),
                               [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
          other = true;
        }
      }
    }
    return utf8 && !other;
  }
  for (ConfigSection& section : sections) {
    section.Name = CutText(ToCp866(section.Name, charset));
    for (std::string& line : section.Lines) line = CutText(ToCp866(line, charset));
  }
  return false;
}

}  // namespace tovik

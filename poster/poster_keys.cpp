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

std::string ConfigTextToCp866(std::vector<ConfigSection>& sections, Charset& charset,
                              std::string_view file, std::string_view fallback_key) {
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
    if (!utf8 || other) return {};
    return CutText("Warning: " + std::string(file) +
                   " reads as UTF-8 but is taken as CP866 (see CONFIGCHARSET)");
  }
  // Letters that are no UTF-8 in a file taken as UTF-8: most likely a CP866 file under a
  // CHARSET meant for what it posts. Converted all the same, but said.
  bool broken = false;
  for (ConfigSection& section : sections) {
    section.Name = CutText(ToCp866(section.Name, charset));
    for (std::string& line : section.Lines) {
      if (charset == Charset::kUtf8 && !broken) {
        broken = std::any_of(line.begin(), line.end(),
                             [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) &&
                 !LooksLikeUtf8(line);
      }
      line = CutText(ToCp866(line, charset));
    }
  }
  if (!broken) return {};
  return CutText("Warning: " + std::string(file) +
                 " is taken as UTF-8 but holds bytes that are no UTF-8 (see CONFIGCHARSET)");
}

}  // namespace tovik

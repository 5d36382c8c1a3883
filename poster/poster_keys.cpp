#include "poster/poster_keys.h"

#include <array>

namespace tovik {

namespace {

// Every key Poster::ReadJobKey reads is listed here (and it answers from these lists).
constexpr std::array<std::string_view, 19> kSettingKeys = {"CHARSET",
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

}  // namespace tovik

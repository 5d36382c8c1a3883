#include "support/text.h"

#include <gtest/gtest.h>

#include <string>

#include "support/cp866.h"
#include "support/paths.h"
#include "support/platform.h"
#include "testing/test_platform.h"
#include "testing/test_util.h"

namespace tovik {
namespace {

using testing::ScopedChdir;
using testing::TempDir;
using testing::WriteBytes;

TEST(TextTest, UpStrFoldsBothAlphabetsOnly) {
  // All 256 bytes: only a..z, а..п and р..я move.
  std::string all;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would not
  // end.
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  std::string up = UpStr(all);
  for (int c = 0; c < 256; ++c) {
    int expected = c;
    if (c >= 'a' && c <= 'z') expected = c - 32;
    if (c >= 160 && c <= 175) expected = c - 32;
    // CP866 splits the small Cyrillic letters into two runs with different distances to their
    // capitals: 160 goes to 128, but 224 goes to 144.
    if (c >= 224 && c <= 239) expected = c - 80;
    // Without the cast, bytes from 128 up would compare as negative numbers where char is signed.
    EXPECT_EQ(static_cast<unsigned char>(up[c]), expected) << "byte " << c;
  }
  // The ё stays small because its byte, 241, lies outside both runs, while ж (166) becomes Ж
  // (134).
  EXPECT_EQ(UpStr("Привет, мир! ёж"_cp866), "ПРИВЕТ, МИР! ёЖ"_cp866);
}

// Spaces before the first word and the whole run after it are dropped, but later runs are kept:
// "two  three" keeps both of its spaces.
TEST(TextTest, Words) {
  struct Case {
    std::string text, first, after;
  } cases[] = {
      {"  one two  three", "one", "two  three"},
      {"single", "single", "single"},  // no space: the word itself, not an empty text
      {"   lone", "lone", "lone"},
      {"tail   ", "tail", ""},
      {"", "", ""},
      {"     ", "", ""},
      {"tab\there x", "tab\there", "x"},  // a tab is no separator
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FirstWord(c.text), c.first) << "[" << c.text << "]";
    EXPECT_EQ(AfterFirstWord(c.text), c.after) << "[" << c.text << "]";
  }
  std::string s = "   x y ";
  TrimLeft(s);
  EXPECT_EQ(s, "x y ");
  // With nothing but spaces there is no first character to keep, so the result must be empty and
  // not the unchanged text.
  s = "    ";
  TrimLeft(s);
  EXPECT_EQ(s, "");
}

// The result is the counted words with the spaces after them, less one final character. For "  a
// b  c" and 2 that is "a  b  " cut to "a  b ". A count beyond the words present gives what there
// is.
TEST(TextTest, FirstWordsCountsOnlyWordsFollowedBySpace) {
  struct Case {
    std::string_view text;
    int count;
    std::string_view expected;
  } cases[] = {
      {"05 Янв 02 and more"_cp866, 3, "05 Янв 02"_cp866},
      {"12:34:56] rest", 1, "12:34:56]"},
      {"  a  b  c", 2, "a  b "},  // inner runs of spaces kept, only the last character dropped
      {"a b c", 5, "a b"},        // "c" has no space after it
      {"word", 1, ""},
      {"a b", 0, ""},
      {"", 3, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FirstWords(c.text, c.count), c.expected) << "[" << c.text << "] " << c.count;
  }
}

// A comment mark counts only in the first column, and a backslash only when doubled. Empty lines
// pass as config lines, so callers must cope with them.
TEST(TextTest, ConfigLineComments) {
  struct Case {
    std::string line;
    bool config;
  } cases[] = {
      {"; comment", false},       {"# comment", false},   {"\\\\ comment", false},
      {"\\ one backslash", true}, {"  ; indented", true}, {"", true},
      {"KEY value", true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsConfigLine(c.line), c.config) << c.line;
}

// The keyword is skipped without being checked. A quoted part wins over the text around it, a
// missing closing quote lets the value run to the end with its trailing spaces, and without quotes
// those spaces are kept too.
TEST(TextTest, KeyValue) {
  struct Case {
    std::string line, value;
  } cases[] = {
      {"SUBJECT two  words  ", "two  words  "},
      {"SUBJECT word \"quoted text\" other", "quoted text"},
      {"SUBJECT \"open to the end ", "open to the end "},
      {"SUBJECT    ", ""},
      {"   SUBJECT indented", "indented"},
      {"SUBJECT \"\"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(KeyValue(c.line), c.value) << c.line;
}

TEST(TextTest, ReadStrKey) {
  struct Case {
    std::string line, result;
  } cases[] = {
      {"CHATLOG new.log", "new.log"},
      {"chatlog new.log", "new.log"},     // keyword case ignored
      {"  ChatLog  new.log", "new.log"},  // indented
      {"CHATLOG", "old"},                 // no value: unchanged
      {"CHATLOG\tnew.log", "old"},        // a tab is not the separator
      {"CHATLOG   ", ""},                 // only spaces: emptied
      {"CHATLOGX new.log", "old"},
      {"CHAT new.log", "old"},
  };
  for (const auto& c : cases) {
    // Starts afresh for each row with a value no line contains, so that "left alone" and "emptied"
    // can be told apart.
    std::string setting = "old";
    ReadStrKey("CHATLOG", setting, c.line);
    EXPECT_EQ(setting, c.result) << c.line;
  }
  // Keywords match in the Cyrillic alphabet too.
  std::string setting;
  ReadStrKey("ТЕМА"_cp866, setting, "тема Привет"_cp866);
  EXPECT_EQ(setting, "Привет"_cp866);
}

// A bad number overwrites the setting with 0, while a missing value or another keyword leaves the
// 5 in place. Quotes around the number are removed first.
TEST(TextTest, ReadNumKeyStoresZeroForBadNumbers) {
  struct Case {
    std::string line;
    std::int32_t result;
  } cases[] = {
      {"LOGSTYLE 3", 3},    {"LOGSTYLE 3 ", 0},  // trailing space spoils the number
      {"LOGSTYLE $10", 16}, {"LOGSTYLE -3", -3}, {"LOGSTYLE \"7\"", 7},
      {"LOGSTYLE x", 0},    {"LOGSTYLE", 5},     {"STYLE 9", 5},
  };
  for (const auto& c : cases) {
    std::int32_t setting = 5;
    ReadNumKey("LOGSTYLE", setting, c.line);
    EXPECT_EQ(setting, c.result) << c.line;
  }
}

// A keyword followed only by spaces turns the flag off, but the bare keyword keeps it as it was.
// Starting from true makes that difference visible.
TEST(TextTest, ReadFlagKeyAndIsYes) {
  struct Case {
    std::string line;
    bool result;
  } cases[] = {
      {"USEHINT Yes", true}, {"USEHINT y", true},        {"USEHINT   yep", true},
      {"USEHINT No", false}, {"USEHINT \"Yes\"", false},  // quotes are not removed here
      {"USEHINT   ", false}, {"USEHINT", true},           // no value: unchanged
  };
  for (const auto& c : cases) {
    bool setting = true;
    ReadFlagKey("USEHINT", setting, c.line);
    EXPECT_EQ(setting, c.result) << c.line;
  }
}

// Leading spaces and one sign are accepted, but a tab or anything after the digits makes the whole
// text 0. Hex values do not wrap to negative: $80000000 is 2147483648, one above the largest
// value, and gives 0. A result of 0 therefore does not tell a real zero from a bad number.
TEST(TextTest, NumOrZero) {
  struct Case {
    std::string text;
    std::int32_t value;
  } cases[] = {
      {"0", 0},
      {"123", 123},
      {"  42", 42},
      {"+7", 7},
      {"-15", -15},
      {"$ff", 255},
      {"$FF", 255},
      {"-$10", -16},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", 0},
      {"99999999999999999999", 0},
      {"$80000000", 0},
      {"12 ", 0},
      {"1a", 0},
      {"", 0},
      {"-", 0},
      {"$", 0},
      {"+-1", 0},
      {"\t1", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(NumOrZero(c.text), c.value) << "[" << c.text << "]";
}

TEST(TextTest, NumbersToText) {
  EXPECT_EQ(NumToText(0), "0");
  // The LL suffix gives the literal a 64-bit type, as 2147483648 does not fit a 32-bit int even
  // before the minus is applied.
  EXPECT_EQ(NumToText(-2147483648LL), "-2147483648");
  EXPECT_EQ(ZeroPad("7", 2), "07");
  // The width is a minimum, so longer text is not cut.
  EXPECT_EQ(ZeroPad("123", 2), "123");
  EXPECT_EQ(ZeroPad("1", 0), "1");
  EXPECT_EQ(ZeroPad("1", -5), "1");
  EXPECT_EQ(ZeroPad("1", 1 << 30).size(), kMaxTextLength);  // no huge allocation
}

// The format is a width, optionally followed by a comma and an alignment letter in either case.
// Centring "Ivan" in 9 leaves 5 spaces, 3 in front and 2 behind. A width that is missing, negative
// or no number leaves the value as it is.
TEST(TextTest, FormatField) {
  struct Case {
    std::string value, format, expected;
  } cases[] = {
      {"Ivan", "10", "      Ivan"},    {"Ivan", "10,L", "Ivan      "},
      {"Ivan", "10, l", "Ivan      "}, {"Ivan", "10,R", "      Ivan"},
      {"Ivan", "10,X", "      Ivan"},  // an unknown alignment is right
      {"Ivan", "10,C", "   Ivan   "},  {"Ivan", "9,C", "   Ivan  "},  // the odd space goes in front
      {"Ivan", "2", "Ivan"},                                          // never cut
      {"Ivan", "x", "Ivan"},           {"Ivan", "", "Ivan"},
      {"Ivan", "-4", "Ivan"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatField(c.value, c.format), c.expected) << c.format;
  }
  EXPECT_EQ(FormatField("x", "99999").size(), kMaxTextLength);
}

// Macro names match in any case, Cyrillic included, and may carry a FormatField format in
// parentheses. An empty macro name matches nothing, yet @Space and \n are still expanded. The \n
// becomes LF followed by CR, in that order.
TEST(TextTest, ExpandMacros) {
  struct Case {
    std::string_view line, value, macro, expected;
  } cases[] = {
      {"From @Name to @name!", "Ivan", "@Name", "From Ivan to Ivan!"},
      {"[@Name(6)]", "Ivan", "@Name", "[  Ivan]"},
      {"[@Name(6,L)]", "Ivan", "@Name", "[Ivan  ]"},
      {"[@Name(6,C)] @Name(", "Ivan", "@Name", "[ Ivan ] Ivan("},  // "(" without ")" is text
      {"a@Spaceb@SPACE(3)c", "", "", "a b   c"},
      {"one\\ntwo", "", "", "one\x0A\x0Dtwo"},
      {"@Name", "@Name @Name", "@Name", "@Name @Name"},  // inserted once, not again
      {"@Name", "x@Spacey", "@Name", "x@Spacey"},        // expanded only by a later call
      {"plain text", "v", "", "plain text"},
      {"@Date @Время"_cp866, "!", "@время"_cp866, "@Date !"_cp866},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExpandMacros(c.line, c.value, c.macro), c.expected) << c.line;
  }
  // The later call expands what the earlier value brought in.
  std::string line = ExpandMacros("@Name", "x@Spacey", "@Name");
  // @Date does not occur in the line; the call matters because it also expands the @Space that
  // came in with the value.
  EXPECT_EQ(ExpandMacros(line, "", "@Date"), "x y");
}

TEST(TextTest, ExpansionIsCutAt255) {
  std::string value(200, 'v');
  std::string line = "@A @A @A";
  // Uncut this would be 602 characters, three values of 200 and two spaces, so the cut falls
  // inside the second value.
  std::string out = ExpandMacros(line, value, "@A");
  EXPECT_EQ(out.size(), kMaxTextLength);
  EXPECT_EQ(out.substr(0, 201), value + " ");
  // A macro near the end of a full line is still replaced before the cut.
  std::string full = std::string(252, '.') + "@A";
  // The line grows from 254 to 255 characters, so the inserted text just fits whole.
  EXPECT_EQ(ExpandMacros(full, "xyz", "@A"), std::string(252, '.') + "xyz");
  // A long line with many macros finishes and stays within the limit.
  std::string many;
  for (int i = 0; i < 20000; ++i) many += "@Space";
  EXPECT_EQ(ExpandMacros(many, "", ""), std::string(kMaxTextLength, ' '));
}

// DirOf keeps its closing separator or colon, so DirOf followed by FileNameOf gives the path back.
// CutExt looks for the dot only in the name part: the one in FIDO.DIR is left alone.
TEST(TextTest, Paths) {
  struct Case {
    std::string path, name, dir, cut;
  } cases[] = {
      {"C:\\FIDO\\chat.log", "chat.log", "C:\\FIDO\\", "C:\\FIDO\\chat"},
      {"logs/chat.log", "chat.log", "logs/", "logs/chat"},
      {"C:chat.log", "chat.log", "C:", "C:chat"},
      {"chat", "chat", "", "chat"},
      {"a.b", "a.b", "", "a.b"},           // three characters: unchanged
      {"ab.cd.ef", "ab.cd.ef", "", "ab"},  // cut at the first dot
      {"C:\\FIDO.DIR\\ch050102", "ch050102", "C:\\FIDO.DIR\\", "C:\\FIDO.DIR\\ch050102"},
      {"dir\\", "", "dir\\", "dir\\"},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileNameOf(c.path), c.name) << c.path;
    EXPECT_EQ(DirOf(c.path), c.dir) << c.path;
    EXPECT_EQ(CutExt(c.path), c.cut) << c.path;
  }
}

// In these rows the name appears only for codes 2, 3 and 5. Codes without a text of their own,
// such as 4 and 104, share one fallback.
TEST(TextTest, IOErrorText) {
  struct Case {
    int code;
    std::string text;
  } cases[] = {
      {0, "allright"},
      {2, "File x.txt not found"},
      {3, "Path to file x.txt not found"},
      {5, "Access to file x.txt denied"},
      {6, "Invalid handle"},
      {8, "Not enough memory"},
      {10, "Invalid environment"},
      {11, "Invalid format"},
      {18, "No more files"},
      {4, "Unknown error... =)"},
      {104, "Unknown error... =)"},
  };
  for (const auto& c : cases) EXPECT_EQ(IOErrorText(c.code, "x.txt"), c.text) << c.code;
  EXPECT_EQ(IOErrorText(2, std::string(300, 'n')).size(), kMaxTextLength);
}

TEST(TextTest, Files) {
  TempDir dir;
  testing::TestPlatform os;
  WriteBytes(dir.Path("Data.TXT"), "12345");
  EXPECT_TRUE(FileFound(os, dir.Path("Data.TXT")));
  EXPECT_TRUE(FileFound(os, dir.Path("data.txt")));  // names on disk match in any case
  EXPECT_TRUE(FileFound(os, dir.path()));            // directories count
  EXPECT_FALSE(FileFound(os, dir.Path("none.txt")));
  EXPECT_FALSE(FileFound(os, dir.Path("missing/none.txt")));
  EXPECT_FALSE(FileFound(os, ""));
  EXPECT_EQ(FileSizeOf(os, dir.Path("Data.TXT")), 5);
  EXPECT_EQ(FileSizeOf(os, dir.Path("none.txt")), 0);
}

TEST(TextTest, HostileInputNeverBreaksTheRoutines) {
  std::string garbage;
  // The fixed seed makes the garbage the same in each run, so a failure can be repeated.
  std::uint32_t seed = 12345;
  for (int i = 0; i < 4096; ++i) {
    seed = seed * 1103515245u + 12345u;
    // Takes the top byte because the low bits of such a generator repeat quickly: the lowest byte
    // has a period of at most 256.
    garbage.push_back(static_cast<char>(seed >> 24));
  }
  // The explicit lengths matter for the third input: built from a plain C string, it would end at
  // its zero byte.
  const std::string inputs[] = {
      std::string(100 * 1024, 'x'),
      std::string(100 * 1024, ' '),
      std::string("KEY \0\x1A\"", 7) + std::string(50 * 1024, '('),
      std::string("@Name(", 6) + std::string(50 * 1024, '9') + ")",
      garbage,
  };
  for (const auto& in : inputs) {
    EXPECT_LE(FirstWords(in, 1 << 30).size(), kMaxTextLength);
    EXPECT_LE(ExpandMacros(in, in, "@Name").size(), kMaxTextLength);
    EXPECT_LE(ReplaceMacro(in, in, "(").size(), kMaxTextLength);
    EXPECT_LE(FormatField("v", in).size(), kMaxTextLength);
    EXPECT_LE(IOErrorText(3, in).size(), kMaxTextLength);
    // From here on the results are not checked; the calls only have to return on such input.
    NumOrZero(in);
    UpStr(in);
    KeyValue(in);
    IsYes(in);
    CutExt(in);
    std::string setting;
    ReadStrKey("KEY", setting, in);
  }
}

// A control character is found wherever it stands in a text of some words' length; a tab,
// a blank and the bytes above 127 are none, also many of them side by side.
TEST(TextTest, HasControlsAtEveryPlace) {
  const struct {
    char byte;
    bool control;
  } bytes[] = {{'\x01', true}, {'\x1f', true}, {'\x7f', true},  {'\0', true},
               {'\t', false},  {' ', false},   {'\x80', false}, {'\xff', false}};
  for (const auto& b : bytes) {
    for (std::size_t at = 0; at < 20; ++at) {
      std::string text(20, 'a');
      text[at] = b.byte;
      EXPECT_EQ(HasControls(text), b.control) << int(b.byte) << " at " << at;
    }
    EXPECT_EQ(HasControls(std::string(20, b.byte)), b.control) << int(b.byte);
  }
}

}  // namespace
}  // namespace tovik

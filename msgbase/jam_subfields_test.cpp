/*
 * Checks how header fields and text lines become JAM subfield bytes, body text and message id
 * CRCs. A text is split into lines and handed to BuildJamSubfields, and the result is compared
 * with bytes put together here independently of the code under test. The tests go from the fixed
 * order of the header subfields, through the sorting of text lines, to reuse of one output object
 * and the size limit. Nothing is written to disk.
 */
#include "msgbase/jam_subfields.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "msgbase/message_text.h"

namespace tovik {
namespace {

// One subfield as it is stored: type word, a zero word, data length dword, data.
std::string Sub(std::uint16_t type, std::string_view data) {
  std::string out;
  // The low byte goes first: type 2003 is 0x07D3 and is stored as D3 07.
  for (int b = 0; b < 2; ++b) out += static_cast<char>(type >> (8 * b));
  out.append(2, '\0');
  const auto n = static_cast<std::uint32_t>(data.size());
  for (int b = 0; b < 4; ++b) out += static_cast<char>(n >> (8 * b));
  out += data;
  return out;
}

// The subfields and body of a text as WriteMsg has them made: the text split into its lines.
bool Build(const JamHeaderFields& fields, std::string_view text, JamSubfields& out,
           std::string& body) {
  // The split lines are views into the text, and BuildJamSubfields compares their pointers with
  // the text's end to copy runs whole. The text must therefore outlive the call and be the same
  // one that was split.
  StoredText split;
  SplitStoredText(text, split);
  return BuildJamSubfields(fields, text, split.Lines, out, body);
}

// The last line gets its CR too, so an empty string in the list stands for a blank line of the
// text.
std::string Join(const std::vector<std::string_view>& lines) {
  std::string text;
  for (std::string_view line : lines) (text += line) += '\r';
  return text;
}

// The last number is the point: this address is written 2:5020/1234, the next one 2:5020/1.7.
constexpr FidoAddress kHere{2, 5020, 1234, 0};
constexpr FidoAddress kPoint{2, 5020, 1, 7};

// The expected bytes are spelled out rather than made with Sub, so the layout itself is checked.
// Each literal needs its length because it holds NULs: 8 bytes of subfield header plus 10 for the
// name give 18. The address literals are split in two since a \0 directly followed by the digit 2
// would be read as one octal escape.
TEST(JamSubfieldsTest, HeaderFieldsInTheirOrderByteForByte) {
  JamHeaderFields fields{"Chat Robot", "All", "Chats", kHere, FidoAddress{}};
  JamSubfields out;
  std::string body;
  ASSERT_TRUE(Build(fields, "", out, body));
  // A blank destination is stored as the origin; no ".0" for point 0.
  const std::string expected = std::string("\x02\0\0\0\x0a\0\0\0Chat Robot", 18) +
                               std::string(
                                   "\x00\0\0\0\x0b\0\0\0"
                                   "2:5020/1234",
                                   19) +
                               std::string("\x03\0\0\0\x03\0\0\0All", 11) +
                               std::string(
                                   "\x01\0\0\0\x0b\0\0\0"
                                   "2:5020/1234",
                                   19) +
                               std::string("\x06\0\0\0\x05\0\0\0Chats", 13);
  EXPECT_EQ(out.Bytes, expected);
  EXPECT_EQ(out.MsgIdCrc, kJamNoCrc);
  EXPECT_EQ(out.ReplyCrc, kJamNoCrc);
  EXPECT_EQ(body, "");
}

TEST(JamSubfieldsTest, LinesAreFiledAsSubfieldsOrText) {
  // These four come first in every message, in this order: sender, origin, receiver, destination.
  // The cases below all use the same names and addresses, so they share it.
  const std::string head = Sub(2, "A") + Sub(0, "2:5020/1234") + Sub(3, "B") + Sub(1, "2:5020/1.7");
  struct Case {
    const char* name;
    JamHeaderFields fields;
    std::string text;
    std::string subfields;  // past the four name and address subfields
    std::string body;
  };
  const Case cases[] = {
      {"no subject, no lines", {"A", "B", "", kHere, kPoint}, "", "", ""},
      {"file attach and request carry the subject",
       {"A", "B", "f.zip", kHere, kPoint, true, true},
       "",
       Sub(6, "f.zip") + Sub(9, "f.zip") + Sub(11, "f.zip"),
       ""},
      {"control lines by their prefixes; netmail lines are not stored",
       {"A", "B", "", kHere, kPoint},
       Join({"\001MSGID: 2:5020/1234 0badcafe", "\001REPLY: 2:5020/1 12345678", "\001PID: T 1",
             "\001INTL 2:5020/1 2:5020/1234", "\001FMPT 3", "\001TOPT 7", "\001FLAGS DIR",
             "\001CHRS: CP866 2", "Hello", "", "\001Via 2:5020/1234 @20261222"}),
       Sub(4, "2:5020/1234 0badcafe") + Sub(5, "2:5020/1 12345678") + Sub(7, "T 1") +
           Sub(2003, "DIR") + Sub(2000, "CHRS: CP866 2") + Sub(8, "2:5020/1234 @20261222"),
       "Hello\r\r"},
      {"SEEN-BY and PATH are the tosser's only past the last origin line",
       {"A", "B", "", kHere, kPoint},
       Join({"SEEN-BY: 1/1", "\001PATH: 1/1", " * Origin: a (1:1/1)", "x",
             " * Origin: b (2:5020/1234)", "SEEN-BY: 5020/1234", "SEEN-BY:no blank",
             "\001PATH: 5020/1234"}),
       // A PATH line before the origin is kept as a control line of its own.
       Sub(2000, "PATH: 1/1") + Sub(2001, "5020/1234") + Sub(2002, "5020/1234"),
       "SEEN-BY: 1/1\r * Origin: a (1:1/1)\rx\r * Origin: b (2:5020/1234)\rSEEN-BY:no "
       "blank\r"},
      {"every line ending becomes a CR; a control line between body lines leaves them whole",
       {"A", "B", "", kHere, kPoint},
       std::string("a\r\nb\0c\rd\r\001Via 1:1/1\re\r\r\nf", 25),
       Sub(8, "1:1/1"),
       "a\rb\rc\rd\re\r\rf\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JamSubfields out;
    std::string body = "kept|";
    ASSERT_TRUE(Build(c.fields, c.text, out, body));
    EXPECT_EQ(out.Bytes, head + c.subfields);
    EXPECT_EQ(body, "kept|" + c.body);  // appended to what is there
  }
}

TEST(JamSubfieldsTest, MessageIdCrcsAndReusedOutput) {
  JamSubfields out;
  std::string body;
  ASSERT_TRUE(Build({"A", "B", "", kHere, kHere},
                    "\001MSGID: 2:5020/1234 0BADCAFE\r\001REPLY: 1:2/3 4\r", out, body));
  // The CRC covers only the data after the prefix, without the control byte, the MSGID word or the
  // CR.
  EXPECT_EQ(out.MsgIdCrc, JamNameCrc("2:5020/1234 0BADCAFE"));
  EXPECT_EQ(out.ReplyCrc, JamNameCrc("1:2/3 4"));
  // A second message starts afresh.
  ASSERT_TRUE(Build({"A", "B", "", kHere, kHere}, "", out, body));
  EXPECT_EQ(out.MsgIdCrc, kJamNoCrc);
  EXPECT_EQ(out.ReplyCrc, kJamNoCrc);
  EXPECT_EQ(out.Bytes, Sub(2, "A") + Sub(0, "2:5020/1234") + Sub(3, "B") + Sub(1, "2:5020/1234"));
  // Its addresses are its own, not the ones before.
  ASSERT_TRUE(Build({"A", "B", "", kPoint, kHere}, "", out, body));
  EXPECT_EQ(out.Bytes, Sub(2, "A") + Sub(0, "2:5020/1.7") + Sub(3, "B") + Sub(1, "2:5020/1234"));
  // Origin and destination both change from the build before, so an address text wrongly kept in
  // the reused output would show up on either side.
  ASSERT_TRUE(Build({"A", "B", "", kHere, kPoint}, "", out, body));
  EXPECT_EQ(out.Bytes, Sub(2, "A") + Sub(0, "2:5020/1234") + Sub(3, "B") + Sub(1, "2:5020/1.7"));
}

TEST(JamSubfieldsTest, RefusesSubfieldsPastTheirRoom) {
  // Each such line takes 4100 + 8 = 4108 bytes as a subfield. With 56 bytes for names and
  // addresses, two lines need 8272 bytes and three need 12380, so the room must lie between these.
  const std::string seen_by = "SEEN-BY: " + std::string(4100, '1') + "\r";
  // Without the origin line in front, the SEEN-BY lines would be body text and take no subfield
  // room.
  const std::string two = " * Origin: o (1:1/1)\r" + seen_by + seen_by;
  JamSubfields out;
  std::string body;
  EXPECT_FALSE(Build({"A", "B", "", kHere, kHere}, two + seen_by, out, body));
  EXPECT_LE(out.Bytes.size(), kJamSubfieldRoom);
  // The same output object is used right after the refusal, which shows that a failed build leaves
  // nothing behind that hinders the next.
  EXPECT_TRUE(Build({"A", "B", "", kHere, kHere}, two, out, body));
}

}  // namespace
}  // namespace tovik

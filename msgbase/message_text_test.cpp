#include "msgbase/message_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msgbase/fido_address.h"
#include "msgbase/message_base.h"
#include "msgbase/stream.h"
#include "testing/format_inside.h"
#include "testing/plain_text.h"
#include "testing/test_platform.h"

namespace tovik {
namespace {

using ::testing::ElementsAreArray;
using ::testing::MatchesRegex;

// A plain base over a memory stream: every text operation works on it without a format.
class TextBase {
 public:
  explicit TextBase(const std::string& text = {}) {
    auto stream = std::make_unique<MemoryStream>();
    stream->WriteText(text);
    stream->Seek(0);
    memory_ = stream.get();
    base.SetTextStream(std::move(stream));
  }
  TextBase(const TextBase&) = delete;

  std::string Text() const { return memory_->Contents(); }

  // The first line that begins with name (at most 254 characters of it), as the control-line
  // search finds it.
  bool Find(const char* name, std::string& line) {
    char buffer[kMaxTextLength];
    const bool found = base.FindControlLineZ(name, buffer, sizeof buffer);
    line = found ? buffer : "";
    return found;
  }

  // Rewinds first, so it can follow other reads on the same base. The capacity counts the closing
  // NUL and must be at least 1, because each line is built from the buffer up to that NUL.
  std::vector<std::string> ReadAll(std::int32_t capacity) {
    std::vector<std::string> lines;
    std::vector<char> buffer(static_cast<std::size_t>(capacity));
    base.SeekText(0);
    while (!base.TextEnd()) {
      base.ReadTextLineZ(buffer.data(), capacity);
      lines.emplace_back(buffer.data());
    }
    return lines;
  }

  testing::TestPlatform os;
  testing::PlainText base{os, nullptr};

 private:
  MemoryStream* memory_ = nullptr;
};

FidoAddress Addr(std::int16_t zone, std::int16_t net, std::int16_t node, std::int16_t point) {
  return FidoAddress{zone, net, node, point};
}

// The serial of the MSGID line at the start of the text.
std::string SerialOf(const std::string& text) {
  // Works only when the first line ends in an eight-character serial. Without a CR, find gives
  // npos, the start lies far past the end and substr throws, so the test fails instead of
  // comparing a wrong piece.
  const std::size_t end = text.find('\r');
  return text.substr(end - 8, 8);
}

// Lines end at CR (CR LF as one), at NUL and at the end, wherever they fall in the text; the
// leading control lines are counted and the body's start found, with or without the rest.
TEST(SplitStoredTextTest, LinesControlLinesAndBody) {
  const std::string long_line(40, 'a');  // past what is looked at in one piece
  const struct {
    std::string text;
    std::vector<std::string> lines;
    std::size_t control;
    std::size_t body;
  } cases[] = {
      {"", {}, 0, 0},
      {"one\rtwo\r\nthree", {"one", "two", "three"}, 0, 0},
      {std::string("\x01PID: x\r\x01MSGID: 1\rbody\0 after nul\r", 34),
       {"\x01PID: x", "\x01MSGID: 1", "body", " after nul"},
       2,
       18},
      {long_line + "\r" + long_line + std::string("\0", 1) + "b\r\n",
       {long_line, long_line, "b"},
       0,
       0},
      {"\x01" + long_line + "\r\r\x01late\r", {"\x01" + long_line, "", "\x01late"}, 1, 42},
      {std::string(15, 'x') + "\r" + std::string(16, 'y'),
       {std::string(15, 'x'), std::string(16, 'y')},
       0,
       0},
      // A CR LF across the end of a block of 64, a line over a whole block, a text that ends
      // with a block, ended or not.
      {std::string(63, 'c') + "\r\n" + std::string(70, 'd') + "\r",
       {std::string(63, 'c'), std::string(70, 'd')},
       0,
       0},
      {std::string(63, 'e') + "\r", {std::string(63, 'e')}, 0, 0},
      {std::string(64, 'f') + std::string(63, 'g') + "\r" + std::string(64, 'h'),
       {std::string(64, 'f') + std::string(63, 'g'), std::string(64, 'h')},
       0,
       0},
      {"\x01only\r\x01"
       "control",
       {"\x01only",
        "\x01"
        "control"},
       2,
       14},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    StoredText all;
    SplitStoredText(c.text, all);
    EXPECT_EQ(std::vector<std::string>(all.Lines.begin(), all.Lines.end()), c.lines);
    EXPECT_EQ(all.ControlLines, c.control);
    EXPECT_EQ(all.BodyStart, c.body);
    StoredText control;
    SplitStoredText(c.text, control, StoredLines::kControl);
    EXPECT_EQ(std::vector<std::string>(control.Lines.begin(), control.Lines.end()),
              std::vector<std::string>(c.lines.begin(), c.lines.begin() + c.control));
    EXPECT_EQ(control.ControlLines, c.control);
    EXPECT_EQ(control.BodyStart, c.body);
  }
}

TEST(ReadTextLine, LineEnds) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // A line end at the very end of the text adds no empty line after it, but two in a row enclose
  // one. In the fifth case the first LF belongs to the line and only the CR LF after it ends it.
  const Case cases[] = {
      {"A\r\nB", {"A", "B"}},
      {"A\nB", {"A\nB"}},
      {std::string("A\0B\r", 4), {"A", "B"}},
      {"A\r\rB\r", {"A", "", "B"}},
      {"A\n\r\nB\r\n", {"A\n", "B"}},
      {"\r\n\r\n", {"", ""}},
  };
  for (const Case& c : cases) {
    TextBase t(c.text);
    EXPECT_THAT(t.ReadAll(256), ElementsAreArray(c.lines)) << ::testing::PrintToString(c.text);
  }
}

TEST(ReadTextLine, LongLineIsCutAndConsumedWhole) {
  TextBase t(std::string(300, 'x') + "\rnext\r");
  std::string line;
  // The string form keeps 255 characters; the other 45 are skipped with the line, so the next read
  // starts at "next".
  t.base.ReadTextLine(line);
  EXPECT_EQ(line, std::string(255, 'x'));
  t.base.ReadTextLine(line);
  EXPECT_EQ(line, "next");

  EXPECT_THAT(t.ReadAll(4), ElementsAreArray({"xxx", "nex"}));
}

TEST(ReadTextLine, PieceBoundaries) {
  // CR as the last byte of a 1024-byte piece, its LF the first byte of the next.
  const std::string first(1023, 'a');
  EXPECT_THAT(TextBase(first + "\r\nB").ReadAll(kControlLineBufferSize),
              ElementsAreArray({first, std::string("B")}));
  // A lone CR there: the next line begins right after it.
  EXPECT_THAT(TextBase(first + "\rB").ReadAll(kControlLineBufferSize),
              ElementsAreArray({first, std::string("B")}));
  // A line that spans several pieces is kept whole, and its end found in the last one.
  const std::string wide(3000, 'w');
  EXPECT_THAT(TextBase(wide + "\r\n" + "C\r").ReadAll(kControlLineBufferSize),
              ElementsAreArray({wide, std::string("C")}));
}

TEST(ReadTextLine, StreamInErrorReadsEmptyAndEnds) {
  testing::TestPlatform os;
  testing::PlainText reader(
      os, std::make_unique<FileStream>(os, "/nonexistent/dir/file.msg", stream_mode::kRead));
  std::string line = "stale";
  reader.ReadTextLine(line);
  EXPECT_EQ(line, "");
  EXPECT_TRUE(reader.TextEnd());
  char buffer[kMaxTextLength];
  EXPECT_FALSE(reader.FindControlLineZ(std::string(kMsgidPrefix).c_str(), buffer, sizeof buffer));
  EXPECT_EQ(reader.ControlLinesEnd(), reader.GetTextSize());
}

TEST(AddTextLine, UpToANulAndAtMost255Characters) {
  std::string text;
  AddTextLine(text, std::string("ab\0cd", 5));
  AddTextLine(text, std::string(300, 's'));
  EXPECT_EQ(text, "ab\r" + std::string(255, 's') + "\r");
}

TEST(ControlLines, FindReplaceDelete) {
  const std::string text = "\001AAA: 1\r\001BBB: 2\r\001CCC: 3\rbody \001BBB\r";
  TextBase t(text);
  std::string line;
  ASSERT_TRUE(t.Find("\001BBB", line));
  EXPECT_EQ(line, "\001BBB: 2");
  EXPECT_FALSE(t.Find("\001bbb", line));

  t.base.ReplaceControlLine("\001BBB", "\001BBB: a longer value");
  EXPECT_EQ(t.Text(), "\001AAA: 1\r\001BBB: a longer value\r\001CCC: 3\rbody \001BBB\r");
  EXPECT_EQ(t.base.GetTextPos(), t.base.GetTextSize());

  t.base.DeleteControlLine("\001AAA");
  t.base.DeleteControlLine("\001ZZZ");
  EXPECT_EQ(t.Text(), "\001BBB: a longer value\r\001CCC: 3\rbody \001BBB\r");

  // A missing line is added where new control lines go.
  t.base.ReplaceControlLine("\001DDD", "\001DDD: 4");
  EXPECT_EQ(t.Text(), "\001BBB: a longer value\r\001CCC: 3\r\001DDD: 4\rbody \001BBB\r");
}

TEST(ControlLines, AddGoesAfterTheLeadingControlLines) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"", "\001N\r"},
      {"body\rmore\r", "body\rmore\r\001N\r"},
      {"\001K\rbody\r", "\001K\r\001N\rbody\r"},
      {"\001K\r\001L\r", "\001K\r\001L\r\001N\r"},
      {"body\r\001K\rtail\r", "body\r\001K\r\001N\rtail\r"},
  };
  for (const Case& c : cases) {
    TextBase t(c.text);
    t.base.AddControlLineZ("\001N");
    EXPECT_EQ(t.Text(), c.expected) << ::testing::PrintToString(c.text);
    EXPECT_EQ(t.base.GetTextPos(), t.base.GetTextSize());
  }
}

TEST(AddressLines, EchomailMsgidKeepsItsSerial) {
  TextBase t;
  t.base.SetKind(AreaEchomail);
  t.base.PlaceOrigAddr(Addr(2, 345, 6, 7), "abcd1234");
  EXPECT_EQ(t.Text(), "\001MSGID: 2:345/6.7 abcd1234\r");

  t.base.PlaceOrigAddr(Addr(1, 2, 3, 0), "abcd1234");
  EXPECT_EQ(t.Text(), "\001MSGID: 1:2/3 abcd1234\r");

  // A netmail destination means nothing to an echomail area.
  t.base.SetDestAddr(Addr(2, 345, 8, 9));
  EXPECT_EQ(t.Text(), "\001MSGID: 1:2/3 abcd1234\r");

  // Without a serial the MSGID is left as it is.
  t.base.PlaceOrigAddr(Addr(2, 5020, 1, 0), "");
  EXPECT_EQ(t.Text(), "\001MSGID: 1:2/3 abcd1234\r");
}

TEST(AddressLines, NetmailComposedInPostingOrder) {
  struct Case {
    FidoAddress orig;
    FidoAddress dest;
    std::string after_msgid;  // the control lines after MSGID
  };
  const Case cases[] = {
      {Addr(2, 345, 6, 0), Addr(2, 345, 8, 9), "\001INTL 2:345/8 2:345/6\r\001TOPT 9\r"},
      {Addr(2, 345, 6, 1), Addr(2, 345, 8, 9),
       "\001INTL 2:345/8 2:345/6\r\001FMPT 1\r\001TOPT 9\r"},
      {Addr(2, 345, 6, 1), Addr(1, 1, 1, 0), "\001INTL 1:1/1 2:345/6\r\001FMPT 1\r"},
      {Addr(3, 1, 2, 0), Addr(2, 5020, 1, 0), "\001INTL 2:5020/1 3:1/2\r"},
  };
  for (const Case& c : cases) {
    TextBase t;
    t.base.SetKind(AreaNetmail);
    t.base.PlaceOrigAddr(c.orig, "abcd1234");
    t.base.SetDestAddr(c.dest);
    t.base.WriteTextLines(testing::LineText("\001PID: test"));
    t.base.WriteTextLines(testing::LineText("Hello"));
    const std::string text = t.Text();
    EXPECT_EQ(text, "\001MSGID: " + AddressToText(c.orig) + " " + SerialOf(text) + "\r" +
                        c.after_msgid + "\001PID: test\rHello\r");
  }
}

TEST(AddressLines, RewritingAnAddressReplacesItsLines) {
  TextBase t;
  t.base.SetKind(AreaNetmail);
  t.base.PlaceOrigAddr(Addr(2, 345, 6, 1), "abcd1234");
  t.base.SetDestAddr(Addr(2, 345, 8, 9));
  const std::string serial = SerialOf(t.Text());
  t.base.PlaceOrigAddr(Addr(2, 345, 6, 0), serial);
  t.base.SetDestAddr(Addr(2, 345, 8, 0));
  EXPECT_EQ(t.Text(), "\001MSGID: 2:345/6 " + serial + "\r\001INTL 2:345/8 2:345/6\r");
}

TEST(AddressLines, TakenBackFromTheControlLines) {
  TextBase t(std::string("\001MSGID: 2:5020/1234.5 abcd1234\r") +  //
             "\001INTL 1:2/3 4:5/6\r" +                            //
             "\001FMPT 7\r" +                                      //
             "\001TOPT 8\r" +                                      //
             "MSGID: 9:9/9 not a control line\r");
  FidoAddress orig;
  FidoAddress dest;
  t.base.GetOrigAddr(orig);
  t.base.GetDestAddr(dest);
  EXPECT_EQ(orig, Addr(4, 5, 6, 7));
  EXPECT_EQ(dest, Addr(1, 2, 3, 8));

  FidoAddress only_orig;
  t.base.GetOrigAddr(only_orig);
  EXPECT_EQ(only_orig, orig);

  // Unparsable words leave the address as it was; a bad point number reads as 0.
  FidoAddress kept = Addr(2, 5020, 1, 3);
  ParseOrigLine("\001MSGID: bogus!addr 1", kept);
  ParseDestLine("\001INTL garbage", kept);
  EXPECT_EQ(kept, Addr(2, 5020, 1, 3));
  ParseDestLine("\001TOPT x", kept);
  EXPECT_EQ(kept, Addr(2, 5020, 1, 0));

  FidoAddress none;
  TextBase("plain body\r").base.GetOrigAddr(none);
  EXPECT_EQ(none, Addr(0, 0, 0, 0));
}

TEST(OriginLine, CutToSeventyNineCharacters) {
  const std::string long_line = " * Origin: " + std::string(54, 'o') + " (2:5020/1234)";
  ASSERT_EQ(long_line.size(), 79u);
  EXPECT_EQ(OriginLine(Addr(2, 5020, 1234, 0), std::string(100, 'o')), long_line);
  EXPECT_EQ(OriginLine(Addr(2, 5020, 1234, 5), "Station"), " * Origin: Station (2:5020/1234.5)");
}

}  // namespace
}  // namespace tovik

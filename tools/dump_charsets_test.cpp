// Messages that other readers wrote in another charset than CP866 (GoldED+ in UTF-8, old Unix
// mail in KOI8-R) are shown in the charset their CHRS line names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "msgbase/areas.h"
#include "msgbase/message_area.h"
#include "support/mem_platform.h"
#include "testing/area_messages.h"
#include "testing/test_platform.h"
#include "tools/dump.h"

namespace tovik {
namespace {

using ::testing::HasSubstr;
using testing::TestPlatform;
using ::tovik::MemPlatform;

struct Written {
  const char* what;
  const char* chrs;           // the CHRS line's value
  std::string subject, body;  // as the writer stored them
};

TEST(DumpCharsetsTest, EachMessageIsShownInTheCharsetItNames) {
  const Written cases[] = {
      {"GoldED+ in UTF-8", "UTF-8 4", "Привет", "Как дела?"},
      {"KOI8-R", "KOI8-R 2", "\xF0\xD2\xC9\xD7\xC5\xD4", "\xEB\xC1\xCB\x20\xC4\xC5\xCC\xC1\x3F"},
  };
  for (const char* id : {"J/fido/area", "S/fido/area", "M/fido/area"}) {
    for (const Written& c : cases) {
      SCOPED_TRACE(std::string(id) + " " + c.what);
      MemPlatform mem;
      TestPlatform os(mem);
      ASSERT_TRUE(
          testing::AppendToArea(os, id,
                                testing::NewMessage("Reader", "Robot", c.subject,
                                                    {std::string("\001CHRS: ") + c.chrs, c.body})));
      const std::string first = id[0] == 'M' ? "2" : "1";  // *.MSG never hands out 1
      ASSERT_EQ(RunDump(os, {"--utf8", "-n", first, id}), kExitDone) << os.errors;
      EXPECT_THAT(os.console, HasSubstr("Subj: Привет\n"));
      EXPECT_THAT(os.console, HasSubstr("\nКак дела?\n"));

      os.console.clear();
      ASSERT_EQ(RunDump(os, {"--json", std::string(id)}), kExitDone) << os.errors;
      EXPECT_THAT(os.console, HasSubstr(R"("subject":"\u041f\u0440\u0438\u0432\u0435\u0442")"));
    }
  }
}

}  // namespace
}  // namespace tovik

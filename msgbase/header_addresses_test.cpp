// Reading gives the addresses the stored header holds, in the formats whose header holds them
// whole, whatever control lines the text carries.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "msgbase/areas.h"
#include "msgbase/fido_address.h"
#include "msgbase/message_area.h"
#include "support/mem_platform.h"
#include "testing/area_messages.h"

namespace tovik {
namespace {

TEST(HeaderAddressesTest, ControlLinesInTheTextDoNotChangeTheAddressesRead) {
  const FidoAddress orig{2, 5020, 9999, 2};
  const FidoAddress dest{1, 234, 56, 3};
  for (const char* id : {"S/fido/area", "J/fido/area"}) {
    for (std::uint32_t kind : {AreaNetmail, AreaEchomail}) {
      SCOPED_TRACE(std::string(id) + (kind == AreaNetmail ? " netmail" : " echomail"));
      MemPlatform os;
      // A posted file that brings control lines of its own.
      AreaMessage m =
          testing::NewMessage("", "", "",
                              {"\001MSGID: 2:5020/9999.2 12345678", "\001INTL 3:333/3 4:444/4",
                               "\001FMPT 7", "\001TOPT 8", "Body."});
      m.Orig = orig;
      m.Dest = dest;
      ASSERT_TRUE(testing::AppendToArea(os, id, m, kind));
      std::unique_ptr<MessageArea> base;
      ASSERT_TRUE(OpenAreaToRead(os, base, id));
      ASSERT_EQ(base->WalkFrom(1), 1);
      AreaMessage read;
      ASSERT_TRUE(base->Read(read));
      EXPECT_EQ(AddressToText(read.Orig), AddressToText(orig));
      EXPECT_EQ(AddressToText(read.Dest), AddressToText(dest));
      CloseArea(base);
    }
  }
}

}  // namespace
}  // namespace tovik

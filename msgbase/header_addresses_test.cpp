// Reading gives the addresses the stored header holds, in the formats whose header holds them
// whole, whatever control lines the text carries.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "msgbase/areas.h"
#include "msgbase/fido_address.h"
#include "msgbase/message_base.h"
#include "support/mem_platform.h"

namespace tovik {
namespace {

TEST(HeaderAddressesTest, ControlLinesInTheTextDoNotChangeTheAddressesRead) {
  // All four parts are non-zero and differ between the two addresses, so a dropped point or a
  // swapped pair is noticed.
  const FidoAddress orig{2, 5020, 9999, 2};
  const FidoAddress dest{1, 234, 56, 3};
  for (const char* id : {"S/fido/area", "J/fido/area"}) {
    for (std::uint32_t kind : {AreaNetmail, AreaEchomail}) {
      SCOPED_TRACE(std::string(id) + (kind == AreaNetmail ? " netmail" : " echomail"));
      // A new platform for each round keeps the message of the previous kind out of the base.
      MemPlatform os;
      {
        std::unique_ptr<MessageBase> base;
        ASSERT_TRUE(OpenOrCreateArea(os, base, id));
        ASSERT_TRUE(base->StartNewMsg());
        base->SetAreaFlag(kind, true);
        base->SetOrigAddr(orig, true);
        base->SetDestAddr(dest);
        // A posted file that brings control lines of its own.
        base->WriteTextLine("\001INTL 3:333/3 4:444/4");
        // With the INTL line above, these give other zones, nets, nodes and points than the
        // header.
        base->WriteTextLine("\001FMPT 7");
        base->WriteTextLine("\001TOPT 8");
        base->WriteTextLine("Body.");
        ASSERT_TRUE(base->WriteMsg());
        base->CloseMsg();
        CloseArea(base);
      }
      std::unique_ptr<MessageBase> base;
      // Reopened through a new object, so the addresses come from the stored files and not from
      // fields left over from writing.
      ASSERT_TRUE(OpenAreaToRead(os, base, id));
      base->SeekFirst(1);
      // Both ways of reading must agree, as the header-only one could take its addresses by
      // another path.
      for (bool whole : {true, false}) {
        ASSERT_TRUE(whole ? base->ReadMsg() : base->ReadMsgHeader());
        FidoAddress o, d, o2, d2;
        base->GetOrigAddr(o);
        base->GetDestAddr(d);
        base->GetOrigDestAddr(o2, d2);
        // Compared as text so that a failure prints readable addresses.
        EXPECT_EQ(AddressToText(o), AddressToText(orig));
        EXPECT_EQ(AddressToText(d), AddressToText(dest));
        EXPECT_EQ(o2, o);
        EXPECT_EQ(d2, d);
        base->CloseMsg();
      }
      CloseArea(base);
    }
  }
}

}  // namespace
}  // namespace tovik

/*
 * Pins down the text forms, the partial reading and the ordering of addresses. The reading cases
 * start from an address of all nines, so a part that was left alone can be told from one that was
 * set to 0.
 */
#include "msgbase/fido_address.h"

#include <gtest/gtest.h>

namespace tovik {
namespace {

// Takes ints so that cases can pass 65535, which the cast turns into -1.
FidoAddress Addr(int zone, int net, int node, int point) {
  return FidoAddress{static_cast<std::int16_t>(zone), static_cast<std::int16_t>(net),
                     static_cast<std::int16_t>(node), static_cast<std::int16_t>(point)};
}

TEST(AddressTextTest, PrintsSignedPartsAndThePointOnlyWhenSet) {
  EXPECT_EQ(AddressToText(Addr(2, 5020, 1234, 0)), "2:5020/1234");
  EXPECT_EQ(AddressToText(Addr(2, 5020, 1234, 7)), "2:5020/1234.7");
  EXPECT_EQ(AddressToText(Addr(2, 65535, 1, 0)), "2:-1/1");
  EXPECT_EQ(Address4DToText(Addr(2, 5020, 1234, 0)), "2:5020/1234.0");
  EXPECT_EQ(Address3DToText(Addr(2, 5020, 1234, 7)), "2:5020/1234");
}

TEST(AddressTextTest, TextToAddressOverwritesOnlyTheGivenParts) {
  // A 9 in an expected value means the text did not give that part; a 0 after a node means the
  // missing point was written as 0.
  const FidoAddress start = Addr(9, 9, 9, 9);
  struct Case {
    const char* text;
    bool ok;
    FidoAddress want;
  };
  const Case cases[] = {
      {"2:5020/1234.5@fidonet", true, Addr(2, 5020, 1234, 5)},
      {"2:5020/1234", true, Addr(2, 5020, 1234, 0)},
      {"1234", true, Addr(9, 9, 1234, 0)},
      {"1234.5", true, Addr(9, 9, 1234, 5)},
      {".7", true, Addr(9, 9, 9, 7)},
      {"/1234", true, Addr(9, 9, 1234, 0)},
      {"5020/1234.5", true, Addr(9, 5020, 1234, 5)},
      {"5020/1234", true, Addr(9, 5020, 1234, 0)},
      {"2:5020", true, start},
      {"2::5020/1", true, Addr(2, 5020, 1, 0)},
      {"-1:5/5", true, Addr(-1, 5, 5, 0)},
      {"2:5020/70000", true, Addr(2, 5020, 4464, 0)},
      {"2:5020/1-2", true, Addr(2, 5020, 0, 0)},  // a bad piece reads as 0
      {"2:5020/12x4", false, start},
      {"2:5020/1234 ", false, start},
      {"", false, start},
      {"@fidonet", false, start},
      {"/", false, start},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh copy for each case, so parts set by one text cannot leak into the next.
    FidoAddress a = start;
    EXPECT_EQ(TextToAddress(c.text, a), c.ok);
    EXPECT_EQ(a, c.want);
  }
}

TEST(AddressTextTest, CompareOrdersPartBySignedPart) {
  struct Case {
    FidoAddress a, b;
    std::int32_t want;
  };
  // The second case fails if parts are compared unsigned, as -1 would then be 65535 and the
  // larger. In the last one net 100 beats 99 although node and point are smaller, so the first
  // difference must decide.
  const Case cases[] = {
      {Addr(1, 1, 1, 0), Addr(2, 0, 0, 0), -1},      {Addr(-1, 5, 5, 0), Addr(0, 0, 0, 0), -1},
      {Addr(2, 5020, 1, 1), Addr(2, 5020, 1, 0), 1}, {Addr(2, 5020, 1, 1), Addr(2, 5020, 1, 1), 0},
      {Addr(2, 100, 1, 1), Addr(2, 99, 500, 9), 1},
  };
  for (const Case& c : cases) {
    // Both addresses are printed on failure, because the numbers -1, 0 and 1 do not tell which
    // case broke.
    EXPECT_EQ(CompareAddress(c.a, c.b), c.want) << AddressToText(c.a) << " " << AddressToText(c.b);
  }
  FidoAddress a = Addr(1, 2, 3, 4);
  ClearAddress(a);
  EXPECT_EQ(a, FidoAddress{});
}

}  // namespace
}  // namespace tovik

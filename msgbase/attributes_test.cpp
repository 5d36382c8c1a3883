/*
 * Checks the ends and the middle of the name table, and ties index 8 to its bit, kMsgLocal.
 */
#include "msgbase/attributes.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tovik {
namespace {

TEST(AttributeNames, OneNamePerBit) {
  EXPECT_EQ(kMsgAttrNames[0], "Pvt");
  EXPECT_EQ(kMsgAttrNames[7], "K/s");
  EXPECT_EQ(kMsgAttrNames[8], "Loc");
  EXPECT_EQ(kMsgAttrNames[15], "Sca");
  EXPECT_EQ(std::uint32_t{1} << 8, kMsgLocal);
}

}  // namespace
}  // namespace tovik

#include "msgbase/base_formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "msgbase/areas.h"
#include "testing/test_platform.h"
#include "testing/test_util.h"

namespace tovik {
namespace {

// A base that is made of each format has files of the endings the table gives it, and its
// letter, as an area id and as a base type, names it again.
TEST(BaseFormatsTest, NewBasesHaveTheFilesTheTableNames) {
  for (const BaseFormat& format : BaseFormats()) {
    SCOPED_TRACE(format.Name);
    EXPECT_EQ(FormatOfType(TypeOf(format.Kind)), &format);
    testing::TempDir dir;
    testing::TestPlatform os;
    const std::string id = format.Letter + dir.Path("area");
    EXPECT_EQ(ParseAreaId(id).Kind, format.Kind);
    std::unique_ptr<MessageArea> base;
    ASSERT_TRUE(OpenOrCreateArea(os, base, id));
    CloseArea(base);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
      if (!entry.is_regular_file()) continue;
      const std::string name = entry.path().filename().string();
      const std::string ending = name.substr(name.rfind('.') + 1);
      EXPECT_NE(std::find(format.Suffixes.begin(), format.Suffixes.end(), ending),
                format.Suffixes.end())
          << name;
    }
  }
}

}  // namespace
}  // namespace tovik

/*
 * Compares whole status texts for cases with and without an errno and a path, then checks that
 * success depends on the step alone.
 */
#include "support/status.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace tovik {
namespace {

TEST(StatusTest, TextsComeFromTheStepAndTheErrno) {
  struct Case {
    Status Given;
    const char* Text;
  };
  // The errno cases spell out the C library's English strerror wording, so they rest on that
  // library and its locale. The others use the table's reasons; kDamaged shares the verb "read"
  // with kRead.
  const Case cases[] = {
      {Status{}, ""},
      {Status::Fail(Failed::kOpen, "/bases/my.sqd", ENOENT),
       "cannot open /bases/my.sqd: No such file or directory"},
      {Status::Fail(Failed::kWrite, "a.jdt", ENOSPC),
       "cannot write a.jdt: No space left on device"},
      {Status::Fail(Failed::kDamaged, "a.jhr"), "cannot read a.jhr: damaged"},
      {Status::Fail(Failed::kLock, ""), "cannot lock: is locked"},
  };
  for (const Case& c : cases) EXPECT_EQ(StatusText(c.Given), c.Text);
  // A failure without errno or path is still a failure.
  EXPECT_FALSE(Status::Fail(Failed::kDamaged, "").Ok());
  EXPECT_TRUE(Status{}.Ok());
}

}  // namespace
}  // namespace tovik

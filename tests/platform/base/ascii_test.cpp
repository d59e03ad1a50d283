#include "platform/base/ascii.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

TEST(AsciiCase, OnlyAsciiLettersChange) {
  EXPECT_EQ(lowerAscii("MiXeD-09_Z@[`{"), "mixed-09_z@[`{");
  EXPECT_EQ(upperAscii("MiXeD-09_a@[`{"), "MIXED-09_A@[`{");
  EXPECT_EQ(lowerAscii("ÀÉ中文"), "ÀÉ中文");  // UTF-8 bytes pass through
  EXPECT_TRUE(equalFoldAscii("Content-Type", "content-TYPE"));
  EXPECT_FALSE(equalFoldAscii("abc", "abcd"));
  EXPECT_FALSE(equalFoldAscii("É", "é"));
}

}  // namespace
}  // namespace vt

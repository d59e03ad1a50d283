/*
 * Checks RandomToken's length and alphabet; the fallback "x" tells a failed zero-byte call from a
 * successful, empty token.
 */
#include "platform/base/random_source.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

TEST(RandomTokenTest, GivesTwoHexCharactersPerByte) {
  auto token = RandomToken(16);
  ASSERT_TRUE(token);
  EXPECT_EQ(token->size(), 32u);
  EXPECT_EQ(token->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(RandomToken(0).value_or("x"), "");
}

}  // namespace
}  // namespace vt

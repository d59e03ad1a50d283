/*
 * Checks appendPercentEncoded, which adds to the text already in its output and asks the caller's
 * predicate about each byte.
 */
#include "platform/base/percent_encode.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

TEST(PercentEncode, KeepsWhatTheCallerKeepsAndEscapesTheRestInUpperHex) {
  std::string out = "pre:";
  appendPercentEncoded(out, "Az09-._~ /中", isUnreservedUrlByte);
  EXPECT_EQ(out, "pre:Az09-._~%20%2F%E4%B8%AD");

  out.clear();
  appendPercentEncoded(out, "a b+c", isUnreservedUrlByte, Space::AsPlus);
  EXPECT_EQ(out, "a+b%2Bc");

  out.clear();
  // AsPlus touches only spaces the predicate rejects; a kept space stays a space.
  appendPercentEncoded(
      out, "a b/c", [](unsigned char c) { return c == ' ' || c == '/'; }, Space::AsPlus);
  EXPECT_EQ(out, "%61 %62/%63");
}

}  // namespace
}  // namespace vt

#include "platform/base/hmac_sha256.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/hex.h"

namespace vt {
namespace {

std::string hexOf(const Sha256Mac& mac) { return hexLower(mac.data(), mac.size()); }

// RFC 4231's cases, each message under one keyed object, in turn: a MAC that consumed the keyed
// state, or a key hashed wrongly when longer than the block, gives another value.
TEST(HmacSha256Test, GivesTheRfcValuesForEveryMessageUnderOneKey) {
  struct Case {
    std::string key;
    std::string message;
    std::string mac;
  };
  const std::string longKey(131, '\xaa');
  const Case cases[] = {
      {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {longKey, "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const Case& c : cases) {
    Result<HmacSha256> hmac = HmacSha256::keyed(c.key);
    ASSERT_TRUE(hmac);
    for (int time = 0; time < 2; ++time) {
      Result<Sha256Mac> mac = hmac->of(c.message);
      ASSERT_TRUE(mac);
      EXPECT_EQ(hexOf(*mac), c.mac) << c.message << ", time " << time;
    }
  }
}

TEST(HmacSha256Test, EqualInConstantTimeComparesWholeStrings) {
  EXPECT_TRUE(equalInConstantTime("0123abcd", "0123abcd"));
  EXPECT_TRUE(equalInConstantTime("", ""));
  EXPECT_FALSE(equalInConstantTime("0123abcd", "0123abce")) << "the last byte";
  EXPECT_FALSE(equalInConstantTime("0123abcd", "0123abc")) << "a prefix";
  EXPECT_FALSE(equalInConstantTime("0123abc", "0123abcd"));
}

}  // namespace
}  // namespace vt

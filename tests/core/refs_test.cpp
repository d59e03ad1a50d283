/*
 * Checks the conversion between numeric ids and the opaque references used in public links. One
 * group passes the secret explicitly and covers fixed outputs, round trips, refusals and path
 * parsing; the ConfiguredSecret group saves a configuration first, because the public operations
 * take their secret from there. A reference is 16 bytes written as 22 unpadded base64url
 * characters, and decoding checks text, length and marker before giving an id. The last test
 * covers the base64url codec on its own.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <set>

#include "core/config/config_store.h"
#include "core/config_test_support.h"
#include "core/refs/base64url.h"
#include "core/refs/public_ref.h"

namespace vt::core {
namespace {

constexpr std::string_view kSecret = "vantrel_fixed-test-secret";
constexpr int64_t kMaxId = std::numeric_limits<int64_t>::max();

// A failed encoding is recorded and gives "", because the fatal assertions cannot be used in a
// function that returns a value.
std::string refOf(RefKind kind, int64_t id, std::string_view secret = kSecret) {
  Result<std::string> ref = encodePublicRef(kind, id, secret);
  EXPECT_TRUE(ref.has_value()) << id << ": " << (ref ? "" : ref.error().message);
  return ref.value_or("");
}

// Success is turned into text as well, so an unexpected decode fails the comparison and names the
// id it produced.
std::string decodeError(RefKind kind, std::string_view ref, std::string_view secret = kSecret) {
  const Result<int64_t> id = decodePublicRef(kind, ref, secret);
  return id ? "decoded as " + std::to_string(*id) : id.error().message;
}

// Collects 300 small ids, both sides of each power of two from 512 up to 2^62, 200 scattered
// values and the maximum. The ids must be distinct, since the round-trip test treats a repeated
// reference as a failure; starting at shift 9 gives 511 and 512, clear of the first 300.
std::vector<int64_t> sampleIds() {
  std::vector<int64_t> ids;
  for (int64_t id = 1; id <= 300; ++id) ids.push_back(id);
  for (int shift = 9; shift < 63; ++shift) {
    ids.push_back(int64_t{1} << shift);
    ids.push_back((int64_t{1} << shift) - 1);
  }
  uint64_t x = 0x9E3779B97F4A7C15u;
  for (int i = 0; i < 200; ++i) {
    // Unsigned arithmetic wraps without undefined behaviour, and the fixed start gives the same
    // ids on each run.
    x = x * 6364136223846793005u + 1442695040888963407u;
    // The shift clears the sign bit and the final 1 rules out zero, so the id is valid.
    ids.push_back(static_cast<int64_t>(x >> 1) | 1);
  }
  ids.push_back(kMaxId);
  return ids;
}

// Pinned once: a change of label, marker, key derivation or alphabet breaks every published link.
TEST(PublicRef, StableForAFixedSecret) {
  struct Case {
    RefKind kind;
    int64_t id;
    std::string_view ref;
  };
  for (const Case& c :
       {Case{RefKind::Item, 1, "VO4q-SNTavG3rW1WIsYyBQ"}, Case{RefKind::Item, 2, "ug8UZnhvHCSnERlX8AUByA"},
        Case{RefKind::Item, 42, "7v9z33nDJXAwHMDZUEaVcQ"}, Case{RefKind::Item, kMaxId, "KAkxebvQmJiXawGvIucC0Q"},
        Case{RefKind::Article, 1, "-LxuxOueZg-YCDZs4YzItQ"}, Case{RefKind::Article, 42, "KxvmSInjQb6Kgw2eOrTouA"},
        Case{RefKind::Article, kMaxId, "dZ9w19GVOaylFOByhrP5og"}}) {
    EXPECT_EQ(refOf(c.kind, c.id), c.ref) << c.id;
  }
}

TEST(PublicRef, RoundTripsWithTwentyTwoUrlSafeCharacters) {
  for (RefKind kind : {RefKind::Item, RefKind::Article}) {
    std::set<std::string> seen;
    for (int64_t id : sampleIds()) {
      const std::string ref = refOf(kind, id);
      // 16 bytes are 128 bits, and at six bits a character that needs 22 characters without
      // padding.
      ASSERT_EQ(ref.size(), 22u) << id;
      EXPECT_EQ(ref.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                std::string::npos)
          << ref;
      // Links must stay the same between page views, so nothing random may enter the encoding.
      EXPECT_EQ(refOf(kind, id), ref) << "not deterministic for " << id;
      EXPECT_TRUE(seen.insert(ref).second) << "duplicate reference " << ref;
      const Result<int64_t> back = decodePublicRef(kind, ref, kSecret);
      ASSERT_TRUE(back.has_value()) << ref << ": " << back.error().message;
      EXPECT_EQ(*back, id);
    }
  }
}

TEST(PublicRef, NeighbouringIdsShareNoVisiblePattern) {
  for (int64_t id = 1; id < 100; ++id) {
    const std::string a = *base64url::decode(refOf(RefKind::Item, id));
    const std::string b = *base64url::decode(refOf(RefKind::Item, id + 1));
    int differingBits = 0;
    // The XOR is promoted to int and may be negative, while popcount takes unsigned types, hence
    // the cast. Unrelated 128-bit values differ in about 64 bits, so more than 32 is a loose
    // bound.
    for (std::size_t i = 0; i < a.size(); ++i) differingBits += std::popcount(static_cast<unsigned char>(a[i] ^ b[i]));
    EXPECT_GT(differingBits, 32) << id;
  }
}

TEST(PublicRef, RefusesIdsBelowOne) {
  for (int64_t id : {int64_t{0}, int64_t{-1}, std::numeric_limits<int64_t>::min()}) {
    for (RefKind kind : {RefKind::Item, RefKind::Article}) {
      const Result<std::string> ref = encodePublicRef(kind, id, kSecret);
      ASSERT_FALSE(ref.has_value()) << id;
      EXPECT_EQ(ref.error().message, "invalid id");
    }
  }
}

TEST(PublicRef, OtherKindFailsOnMarker) {
  for (int64_t id = 1; id <= 200; ++id) {
    // Both kinds share one text form, so the reference passes the base64 and length checks and is
    // stopped at the marker.
    EXPECT_EQ(decodeError(RefKind::Article, refOf(RefKind::Item, id)), "bad ref magic") << id;
    EXPECT_EQ(decodeError(RefKind::Item, refOf(RefKind::Article, id)), "bad ref magic") << id;
  }
}

TEST(PublicRef, AnotherSecretFailsOnMarker) {
  for (int64_t id = 1; id <= 200; ++id) {
    EXPECT_EQ(decodeError(RefKind::Item, refOf(RefKind::Item, id), "vantrel_other-secret"), "bad ref magic") << id;
  }
}

TEST(PublicRef, SecretIsTrimmedAndRequired) {
  // Blanks around a configured secret must not change published links.
  EXPECT_EQ(refOf(RefKind::Item, 42, "  vantrel_fixed-test-secret\n"), refOf(RefKind::Item, 42));
  for (std::string_view blank : {"", "  \t"}) {
    const Result<std::string> ref = encodePublicRef(RefKind::Item, 42, blank);
    ASSERT_FALSE(ref.has_value());
    EXPECT_EQ(ref.error().message, "item url secret is not configured");
    // The reference is made with the fixed secret, so the error comes from the blank one used for
    // decoding.
    EXPECT_EQ(decodeError(RefKind::Item, refOf(RefKind::Item, 42), blank), "item url secret is not configured");
  }
}

TEST(PublicRef, EveryAlteredCharacterIsRefused) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  for (int64_t id : {int64_t{1}, int64_t{42}, kMaxId}) {
    const std::string ref = refOf(RefKind::Item, id);
    // Tries the 63 other characters at each of 22 positions, 1386 variants per id. At the last
    // position many of them fail earlier, as non-zero unused bits.
    for (std::size_t pos = 0; pos < ref.size(); ++pos) {
      for (char c : alphabet) {
        if (c == ref[pos]) continue;
        std::string tampered = ref;
        tampered[pos] = c;
        EXPECT_FALSE(decodePublicRef(RefKind::Item, tampered, kSecret).has_value()) << tampered;
      }
    }
  }
}

TEST(PublicRef, MalformedTextErrors) {
  const std::string ref = refOf(RefKind::Item, 42);
  struct Case {
    std::string text;
    std::string want;
  };
  // 21 characters leave a lone one at index 20, which cannot form a byte. 20 characters decode
  // well but give 15 bytes, so the length check answers. Two joined references are 44 characters,
  // or 33 bytes. In the all-digit text the final "0" has the value 52, binary 110100, and its low
  // four bits should be zero.
  for (const Case& c :
       {Case{"", "empty ref"}, Case{" \t\n", "empty ref"},
        Case{ref.substr(0, 21), "illegal base64 data at input byte 20"},
        Case{ref.substr(1), "illegal base64 data at input byte 20"}, Case{ref.substr(0, 20), "bad ref length"},
        Case{ref + ref, "bad ref length"}, Case{ref + "==", "illegal base64 data at input byte 22"},
        Case{"+" + ref.substr(1), "illegal base64 data at input byte 0"},
        Case{ref.substr(0, 10) + "/" + ref.substr(11), "illegal base64 data at input byte 10"},
        Case{ref.substr(0, 10) + " " + ref.substr(11), "illegal base64 data at input byte 10"},
        // 22 digits: the last character would carry non-zero unused bits.
        Case{"1234567890123456789010", "illegal base64 data at input byte 21"}}) {
    EXPECT_EQ(decodeError(RefKind::Item, c.text), c.want) << testing::PrintToString(c.text);
  }
  // Whitespace around a reference is trimmed; a blank inside it is an error, as above.
  EXPECT_EQ(decodeError(RefKind::Item, "  " + ref + "\r\n"), "decoded as 42");
}

TEST(PublicRef, PathSegments) {
  const std::string item = refOf(RefKind::Item, 42);
  const std::string article = refOf(RefKind::Article, 7);
  struct Case {
    RefKind kind;
    std::string segment;
    PathSegmentId want;
  };
  // The flag is true for a plain number and false for a reference; {0, false} means that neither
  // fits. Leading zeros are accepted, but zero, signs and values above the int64_t maximum are
  // not. The 22-digit text has a reference's length and still fails both ways.
  for (const Case& c : {Case{RefKind::Item, item, {42, false}}, Case{RefKind::Item, " " + item + " ", {42, false}},
                        Case{RefKind::Article, article, {7, false}}, Case{RefKind::Item, article, {0, false}},
                        Case{RefKind::Article, item, {0, false}}, Case{RefKind::Item, "", {0, false}},
                        Case{RefKind::Item, "  ", {0, false}}, Case{RefKind::Item, "123", {123, true}},
                        Case{RefKind::Article, " 123 ", {123, true}}, Case{RefKind::Item, "000", {0, false}},
                        Case{RefKind::Item, "0042", {42, true}}, Case{RefKind::Item, "123a", {0, false}},
                        Case{RefKind::Item, "-5", {0, false}}, Case{RefKind::Item, "+5", {0, false}},
                        Case{RefKind::Item, "9223372036854775807", {kMaxId, true}},
                        Case{RefKind::Item, "9223372036854775808", {0, false}},
                        Case{RefKind::Item, "1234567890123456789012345", {0, false}},
                        Case{RefKind::Item, "1234567890123456789010", {0, false}}}) {
    EXPECT_EQ(parsePathSegment(c.kind, c.segment, kSecret), c.want) << c.segment;
  }
}

// The public operations read the secret from the saved configuration.
class ConfiguredSecret : public testing::Test {
 protected:
  // Saving puts the new secret in force at once, with no separate reload. The assertion returns
  // from this helper only, not from the calling test.
  void useSecret(std::string_view secret) {
    Config config;
    config.app.itemURLSecret = secret;
    const Status saved = SaveConfig(dir.file("config.json"), &config);
    ASSERT_TRUE(saved.has_value()) << saved.error().message;
  }
  void SetUp() override { useSecret(kSecret); }

  testing_support::TempDir dir;
};

TEST_F(ConfiguredSecret, PublicOperationsReadTheCurrentSecret) {
  EXPECT_EQ(EncodePublicItemRef(42).value_or(""), refOf(RefKind::Item, 42));
  EXPECT_EQ(EncodePublicArticleRef(42).value_or(""), refOf(RefKind::Article, 42));
  EXPECT_EQ(ItemUserMinePath(42), "/user/item/" + refOf(RefKind::Item, 42));
  // Without a usable reference the path is "#", so a template still gets a harmless link target.
  EXPECT_EQ(ItemUserMinePath(0), "#");

  // Taken before the secret changes, because the next save makes this reference impossible to
  // produce through the public call.
  const std::string old = *EncodePublicItemRef(42);
  useSecret("vantrel_rotated-secret");
  EXPECT_NE(EncodePublicItemRef(42).value_or(""), old);
  const Result<int64_t> stale = decodePublicRef(RefKind::Item, old, "vantrel_rotated-secret");
  ASSERT_FALSE(stale.has_value());
  EXPECT_EQ(stale.error().message, "bad ref magic");
}

TEST_F(ConfiguredSecret, NoSecretMeansNoReferences) {
  useSecret("");
  EXPECT_FALSE(EncodePublicItemRef(42).has_value());
  EXPECT_FALSE(EncodePublicArticleRef(42).has_value());
  EXPECT_EQ(ItemUserMinePath(42), "#");
}

TEST(Base64Url, RoundTripsEveryLength) {
  std::string bytes;
  for (int n = 0; n < 40; ++n) {
    const std::string text = base64url::encode(bytes);
    // This is 4n/3 rounded up: one byte gives 2 characters, two give 3, three give 4.
    EXPECT_EQ(text.size(), (bytes.size() * 4 + 2) / 3);
    const Result<std::string> back = base64url::decode(text);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(*back, bytes);
    // Grows the input by one byte a round, so lengths 0 to 39 are covered. The sum passes 255 from
    // the third round on and wraps: 2 * 37 + 200 = 274 becomes 18.
    bytes += static_cast<char>(n * 37 + 200);
  }
  // The bits 111110 111111 1111 give 62, 63 and, padded with two zeros, 60, which are "-", "_" and
  // "8". The first two are where this alphabet differs from plain base64.
  EXPECT_EQ(base64url::encode("\xfb\xff"), "-_8");
  EXPECT_EQ(base64url::encode("foob"), "Zm9vYg");
}

}  // namespace
}  // namespace vt::core

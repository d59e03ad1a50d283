/*
 * Checks the captcha store's rules for single use, expiry and capacity, and the code that issues
 * captchas into it. The store tests run on a clock that moves only when a test changes it, so ages
 * are exact and nothing sleeps. Scripted random sources fix tokens and codes, which lets a test
 * know an answer that otherwise appears only in the image. The last tests go through NewCaptcha
 * and VerifyCaptcha, and decode an issued PNG.
 */
#include "services/captcha/captcha_store.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>

#include "services/captcha/captcha.h"
#include "support/png_decode.h"
#include "support/scripted_random.h"

namespace vt::services {
namespace {

using namespace std::chrono_literals;

class CaptchaStoreTest : public ::testing::Test {
 protected:
  std::chrono::system_clock::time_point now{std::chrono::sys_days{std::chrono::year{2026} / 1 / 1}};
  // The lambda reads now afresh at each call, so advancing the member ages entries already in the
  // store.
  CaptchaStore store{[this] { return now; }};
};

TEST_F(CaptchaStoreTest, RightAnswerVerifiesOnceIgnoringCaseAndSpace) {
  store.put("tok", "AbC7");
  EXPECT_TRUE(store.verify(" tok ", " abc7 "));
  // The answer is right again, but the first success removed the entry.
  EXPECT_FALSE(store.verify("tok", "ABC7"));
  EXPECT_EQ(store.size(), 0u);
}

TEST_F(CaptchaStoreTest, WrongAnswerConsumesTheToken) {
  store.put("tok", "ABCD");
  EXPECT_FALSE(store.verify("tok", "ABCE"));
  EXPECT_FALSE(store.verify("tok", "ABCD"));
}

TEST_F(CaptchaStoreTest, EmptyTokenOrAnswerConsumesNothing) {
  store.put("tok", "ABCD");
  EXPECT_FALSE(store.verify("tok", ""));
  // A blank answer is refused without using up the token, which the last check shows by still
  // succeeding.
  EXPECT_FALSE(store.verify("tok", " \t "));
  EXPECT_FALSE(store.verify("  ", "ABCD"));
  EXPECT_TRUE(store.verify("tok", "abcd"));
}

TEST_F(CaptchaStoreTest, UnknownTokensFail) {
  store.put("tok", "ABCD");
  EXPECT_FALSE(store.verify("other", "ABCD"));
  // Tokens are matched by case, though answers are not.
  EXPECT_FALSE(store.verify("TOK", "ABCD"));
  EXPECT_EQ(store.size(), 1u);
}

TEST_F(CaptchaStoreTest, AFullStoreDropsExpiredEntriesFirstThenTheOldest) {
  CaptchaStore bounded{[this] { return now; }, 3};
  bounded.put("a", "AAAA");
  now += 100s;
  bounded.put("b", "BBBB");
  now += 100s;
  bounded.put("c", "CCCC");
  now += 101s;  // "a" has expired, "b" and "c" have not
  // The clock stands at 301 s: "a" is 301 s old, "b" 201 and "c" 101, against a life of 300.
  bounded.put("d", "DDDD");
  EXPECT_EQ(bounded.size(), 3u);
  bounded.put("e", "EEEE");  // nothing expired: the oldest, "b", makes room
  EXPECT_EQ(bounded.size(), 3u);
  bounded.put("c", "CCCX");  // a token already held takes no room
  EXPECT_EQ(bounded.size(), 3u);
  EXPECT_FALSE(bounded.verify("a", "AAAA"));
  EXPECT_FALSE(bounded.verify("b", "BBBB"));
  EXPECT_TRUE(bounded.verify("c", "CCCX"));
  EXPECT_TRUE(bounded.verify("d", "DDDD"));
  EXPECT_TRUE(bounded.verify("e", "EEEE"));
}

TEST_F(CaptchaStoreTest, AnswersLastExactlyFiveMinutes) {
  store.put("edge", "ABCD");
  store.put("late", "ABCD");
  now += 300s;
  EXPECT_TRUE(store.verify("edge", "ABCD"));
  now += 1ms;
  EXPECT_FALSE(store.verify("late", "ABCD"));
  EXPECT_EQ(store.size(), 0u);  // the late answer removed its entry without a purge
}

TEST_F(CaptchaStoreTest, PutReplacesAnEntryAndRestartsItsClock) {
  store.put("tok", "AAAA");
  now += 200s;
  store.put("tok", "BBBB");
  // This is 400 s after the first put but 200 s after the second, so the entry is alive only if
  // its clock restarted.
  now += 200s;
  EXPECT_TRUE(store.verify("tok", "bbbb"));
}

TEST_F(CaptchaStoreTest, PurgeDropsOnlyExpiredEntries) {
  store.put("old", "AAAA");
  now += 100s;
  store.put("mid", "BBBB");
  now += 200s;
  store.put("new", "CCCC");
  store.purge();  // "old" expires exactly now: not yet gone
  EXPECT_EQ(store.size(), 3u);
  now += 1s;
  store.purge();
  EXPECT_EQ(store.size(), 2u);
  EXPECT_FALSE(store.verify("old", "AAAA"));
  // The clock reaches 401 s: "mid", put at 100, is 301 s old and goes, while "new", put at 300, is
  // 101 s old and stays.
  now += 100s;
  store.purge();
  EXPECT_EQ(store.size(), 1u);
  EXPECT_TRUE(store.verify("new", "CCCC"));
}

TEST_F(CaptchaStoreTest, IssuedCaptchaIsStoredUnderItsToken) {
  test::ScriptedRandom zeros(0);
  auto issued = issueCaptcha(store, zeros);
  ASSERT_TRUE(issued) << issued.error().message;
  EXPECT_EQ(issued->token, std::string(32, '0'));
  EXPECT_TRUE(issued->image.starts_with("data:image/png;base64,iVBORw0KGgo")) << issued->image.substr(0, 40);
  EXPECT_TRUE(store.verify(issued->token, "2222"));  // shortest code, first character

  test::ScriptedRandom maxes(test::kAlwaysMax);
  issued = issueCaptcha(store, maxes);
  ASSERT_TRUE(issued);
  EXPECT_EQ(issued->token, std::string(32, 'f'));
  EXPECT_TRUE(store.verify(issued->token, "zzzzzz"));  // longest code, last character
}

TEST_F(CaptchaStoreTest, FailingRandomSourceStoresNothing) {
  test::ScriptedRandom broken(3);
  broken.failing = true;
  auto issued = issueCaptcha(store, broken);
  ASSERT_FALSE(issued);
  EXPECT_EQ(store.size(), 0u);
}

TEST(CaptchaCodeTest, CodesUseTheAlphabetAndRequestedLength) {
  // The picks are positions in the alphabet: 0 is 2, 8 is A and 30 is Z. That leaves 23 places
  // from A to Z, so some letters never appear.
  test::ScriptedRandom picks(0, {0, 30, 8, 9, 21});
  EXPECT_EQ(randomCaptchaCode(5, picks), "2ZABQ");
  test::ScriptedRandom zeros(0);
  // A length of zero or less still gives a code of four characters.
  EXPECT_EQ(randomCaptchaCode(0, zeros), "2222");
  EXPECT_EQ(randomCaptchaCode(-3, zeros), "2222");
}

TEST(CaptchaProcessTest, NewCaptchaGivesFreshHexTokens) {
  auto a = NewCaptcha();
  auto b = NewCaptcha();
  ASSERT_TRUE(a) << a.error().message;
  ASSERT_TRUE(b) << b.error().message;
  EXPECT_NE(a->token, b->token);
  for (const IssuedCaptcha* c : {&*a, &*b}) {
    ASSERT_EQ(c->token.size(), 32u);
    EXPECT_EQ(c->token.find_first_not_of("0123456789abcdef"), std::string::npos) << c->token;
    EXPECT_TRUE(c->image.starts_with("data:image/png;base64,"));
  }
  EXPECT_FALSE(VerifyCaptcha(a->token, "1"));  // "1" is never in a code
  EXPECT_FALSE(VerifyCaptcha(a->token, "1"));
  EXPECT_FALSE(VerifyCaptcha("never-issued", "ABCD"));
}

std::string unbase64(std::string_view text) {
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  EXPECT_GE(n, 0);
  // EVP_DecodeBlock counts the zero bytes that stand for padding in n, so they have to be cut:
  // "aGk=" gives n = 3, and one pad leaves the two bytes "hi".
  size_t pad = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
  out.resize(static_cast<size_t>(std::max(n, 0)) - pad);
  return out;
}

TEST(CaptchaIssueTest, IssuedDataUriHoldsThePng) {
  CaptchaStore store;
  // Picks the longest code, six characters, for the image whose size is checked.
  test::ScriptedRandom longest(test::kAlwaysMax);
  auto issued = issueCaptcha(store, longest);
  ASSERT_TRUE(issued);
  constexpr std::string_view prefix = "data:image/png;base64,";
  ASSERT_TRUE(issued->image.starts_with(prefix));
  test::DecodedPng decoded = test::decodePng(unbase64(std::string_view(issued->image).substr(prefix.size())));
  EXPECT_EQ(decoded.width, 170);
  EXPECT_EQ(decoded.height, 48);
}

}  // namespace
}  // namespace vt::services

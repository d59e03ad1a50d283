#include "platform/base/json_encode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>

namespace vt {
namespace {

TEST(JSONEncodeTest, StringEscapes) {
  struct Case {
    // An owned string can hold a NUL: the "nul" row passes length 7, since a bare literal would
    // end at its zero byte.
    std::string in;
    std::string want;
  } cases[] = {
      {"plain", R"("plain")"},
      {"<b>&</b>", R"("\u003cb\u003e\u0026\u003c/b\u003e")"},
      {"say \"hi\" \\ now", R"("say \"hi\" \\ now")"},
      {"a\nb\rc\td\be\ff", R"("a\nb\rc\td\be\ff")"},
      {std::string("nul\0x\x01\x1f", 7), R"("nul\u0000x\u0001\u001f")"},
      {"del\x7f", "\"del\x7f\""},
      {"é中😀", "\"é中😀\""},
      {"line\u2028sep\u2029", R"("line\u2028sep\u2029")"},
      {"bad\xff", R"("bad\ufffd")"},
      {"cut\xe4\xb8", R"("cut\ufffd\ufffd")"},
      {"overlong\xc0\xaf", R"("overlong\ufffd\ufffd")"},
      {"surrogate\xed\xa0\x80", R"("surrogate\ufffd\ufffd\ufffd")"},
      {"replacement\xef\xbf\xbd", "\"replacement\xef\xbf\xbd\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encodeJSON(Value(c.in)), c.want) << c.in;
  }
}

TEST(JSONEncodeTest, Scalars) {
  struct Case {
    Value in;
    std::string want;
  } cases[] = {
      {Value(), "null"},
      {true, "true"},
      {false, "false"},
      {0, "0"},
      {-42, "-42"},
      {std::numeric_limits<int64_t>::max(), "9223372036854775807"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
      {1.5, "1.5"},
      {3.0, "3"},
      {-0.25, "-0.25"},
      {0.1, "0.1"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1e-7, "1e-7"},
      {1.5e-10, "1.5e-10"},
      {0.000001, "0.000001"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {TrustedHtml{"<p>x</p>"}, R"("\u003cp\u003ex\u003c/p\u003e")"},
      {TrustedScript{"a&&b"}, R"("a\u0026\u0026b")"},
  };
  // Exponent form starts between 1e20 and 1e21 for large numbers, and between 1e-6 and 1e-7 for
  // small ones.
  for (const auto& c : cases) {
    EXPECT_EQ(encodeJSON(c.in), c.want) << c.want;
  }
}

TEST(JSONEncodeTest, MapsAreSortedAndNested) {
  Value v = Map{{"zeta", 1}, {"alpha", List{1, "two", Value(), Map{}}}, {"Mid", Map{{"b", true}, {"a", false}}}};
  // Keys sort by byte at each depth, so "Mid" (0x4d) comes before "alpha" (0x61).
  EXPECT_EQ(encodeJSON(v), R"({"Mid":{"a":false,"b":true},"alpha":[1,"two",null,{}],"zeta":1})");
  EXPECT_EQ(encodeJSON(List{}), "[]");
  EXPECT_EQ(encodeJSON(Map{{"<k>", 1}}), R"({"\u003ck\u003e":1})");
}

TEST(JSONEncodeTest, OrderedObjectKeepsGivenOrder) {
  EXPECT_EQ(encodeJSONObject({{"success", false}, {"error_code", 7}, {"message", "m"}}),
            R"({"success":false,"error_code":7,"message":"m"})");
  EXPECT_EQ(encodeJSONObject({}), "{}");
}

TEST(JSONEncodeTest, TimeIsRFC3339InLocalZone) {
  const char* old = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer that getenv returned.
  std::string saved = old ? old : "";
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(encodeJSON(Time{0}), R"("1970-01-01T00:00:00Z")");
  setenv("TZ", "Asia/Shanghai", 1);
  tzset();
  // 1700000000 is 22:13:20 UTC on 14 November; eight hours more give 06:13:20 the next day.
  EXPECT_EQ(encodeJSON(Time{1700000000}), R"("2023-11-15T06:13:20+08:00")");
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace vt

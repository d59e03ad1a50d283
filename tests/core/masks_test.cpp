/*
 * Pins the exact output of the masking functions and of the HTML fragment that pairs a masked
 * value with its full text. The tests go from the shared text rule to emails, addresses and URLs,
 * then to the dispatch by kind and the template functions built on them. Input that does not fit a
 * specialised mask mostly drops back to the text rule, so a change there shows up in many tables.
 * Lengths count characters, not bytes, which the Chinese and emoji rows check.
 */
#include "core/masks/masks.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/masks/privacy.h"

namespace vt::core {
namespace {

struct MaskCase {
  std::string_view in;
  std::string_view want;
};

// PrintToString shows blanks and invalid bytes of a failing input in readable form.
void expectMask(const std::function<std::string(std::string_view)>& mask, std::initializer_list<MaskCase> cases) {
  for (const MaskCase& c : cases) EXPECT_EQ(mask(c.in), c.want) << "input: " << testing::PrintToString(c.in);
}

TEST(MaskKeepEnds, KeepsHeadAndTailOrFirstCharacter) {
  struct Case {
    std::string_view in;
    int head, tail;
    std::string_view want;
  };
  // Both ends are kept only when something remains between them: "abcdef" with 2/2 gives
  // "ab***ef", while the four characters of "abcd" are used up by 2 + 2 and give "a***". Negative
  // counts act as 0, and with nothing to keep the result is "***" even for one character. Blanks
  // are trimmed first, so "  x " counts as one character.
  for (const Case& c : {Case{"abcdef", 2, 2, "ab***ef"}, Case{"abcd", 2, 2, "a***"}, Case{"abc", 5, 0, "a***"},
                        Case{"abc", -1, -5, "***"}, Case{"a", 0, 0, "***"}, Case{"  x ", 2, 0, "*"}, Case{"", 2, 0, ""},
                        Case{"   ", 0, 0, ""}, Case{"张三丰李四", 2, 1, "张三***四"}, Case{"张三", 2, 0, "张***"}}) {
    EXPECT_EQ(maskKeepEnds(c.in, c.head, c.tail), c.want) << c.in << " " << c.head << "/" << c.tail;
  }
}

// The length picks the shape: one character gives "*", two give the first plus "***", three or
// four give first and last, and five or more give the first two and the last. So "abcd" becomes
// "a***d" and "abcde" becomes "ab***e".
TEST(MaskText, ByCharacterCount) {
  // The ideographic space U+3000 is trimmed like a blank. An invalid byte counts as one character
  // and comes out as U+FFFD. Its literal is split because a hex escape would otherwise swallow the
  // following "abc" as more hex digits.
  expectMask(MaskText, {
                           {"", ""},
                           {"   ", ""},
                           {"a", "*"},
                           {" a ", "*"},
                           {"ab", "a***"},
                           {"abc", "a***c"},
                           {"abcd", "a***d"},
                           {"abcde", "ab***e"},
                           {"abcdefghij", "ab***j"},
                           {"王", "*"},
                           {"张三", "张***"},
                           {"张三丰", "张***丰"},
                           {"欧阳娜娜", "欧***娜"},
                           {"司马相如先生", "司马***生"},
                           {"😀😁😂😃😄", "😀😁***😄"},
                           {"\u3000张三\u3000", "张***"},
                           {"\xFF"
                            "abc",
                            "\uFFFD***c"},
                       });
}

TEST(MaskUsername, TrimsThenMasksAsText) {
  expectMask(MaskUsername, {{"  abcdef ", "ab***f"}, {"bo", "b***"}, {"", ""}, {"李", "*"}});
}

TEST(MaskEmail, LocalPartAndDomain) {
  expectMask(MaskEmail, {
                            {"", ""},
                            {"  ", ""},
                            {"alice@example.com", "al***@ex***.com"},
                            {"  Alice@Example.com  ", "Al***@Ex***.com"},
                            {"a@example.com", "*@ex***.com"},
                            {"ab@example.com", "a***@ex***.com"},
                            {"abc@example.com", "ab***@ex***.com"},
                            {"bob@localhost", "bo***@l***"},
                            {"bob@x", "bo***@*"},
                            {"bob@mail.example.co.uk", "bo***@ma***.uk"},
                            {"bob@.com", "bo***@.com"},
                            {"a@b@example.com", "a@***@ex***.com"},
                            {"张三@例子.中国", "张***@例***.中国"},
                        });
}

TEST(MaskEmail, FallsBackToTextWithoutUsableAt) {
  // A missing "@" or an empty side sends the whole input to the text rule, "@" included: "alice@"
  // has six characters and gives "al***@".
  expectMask(MaskEmail, {{"noatsign", "no***n"}, {"@example.com", "@e***m"}, {"alice@", "al***@"}, {"@", "*"}});
}

TEST(MaskEmailDomain, MasksAllButTheLastLabel) {
  // The part before the last dot is masked with its inner dots counted as characters: "a.b.c.d"
  // splits into "a.b.c" and "d", and the first two characters "a." remain. Without a dot one
  // character is kept, and a blank domain gives "***" rather than nothing.
  expectMask(maskEmailDomain, {{"", "***"},
                               {"  ", "***"},
                               {"localhost", "l***"},
                               {"a.b", "*.b"},
                               {"example.com", "ex***.com"},
                               {"a.b.c.d", "a.***.d"}});
}

TEST(MaskIP, IPv4IPv6AndOthers) {
  // IPv4 keeps its first and last group, IPv6 the text up to the second colon, so "::1" leaves
  // just "::". An IPv6 form ending in dotted IPv4 keeps its prefix and masks the IPv4 part. Too
  // few or too many groups fall to the text rule.
  expectMask(MaskIP, {
                         {"", ""},
                         {"192.168.1.20", "192.***.***.20"},
                         {" 10.0.0.1 ", "10.***.***.1"},
                         {"2001:db8:85a3::8a2e:370:7334", "2001:db8:****"},
                         {"fe80::1", "fe80::****"},
                         {"::1", "::****"},
                         {"::ffff:192.168.1.1", "::ffff:192.***.***.1"},
                         {"localhost", "lo***t"},
                         {"1.2.3", "1.***3"},
                         {"1.2.3.4.5", "1.***5"},
                     });
}

TEST(NetParseIPLite, FourDigitGroups) {
  // The check covers shape, not value: four non-empty groups of digits, so 999 and leading zeros
  // pass. It does not trim, hence the refused trailing blank.
  for (std::string_view yes : {"1.2.3.4", "999.999.999.999", "010.0.0.1"}) EXPECT_TRUE(netParseIPLite(yes)) << yes;
  for (std::string_view no :
       {"", "1.2.3", "1.2.3.4.5", "1..3.4", "1.2.3.", ".1.2.3", "a.b.c.d", "1.2.3.4 ", "1.2.-3.4"}) {
    EXPECT_FALSE(netParseIPLite(no)) << no;
  }
}

TEST(MaskDisplayURL, SchemeHostPortAndPath) {
  expectMask(MaskDisplayURL, {
                                 {"", ""},
                                 {"example.com", "ex***.com"},
                                 {"https://example.com", "https://ex***.com"},
                                 {"HTTPS://Example.com", "https://Ex***.com"},
                                 {"https://example.com/", "https://ex***.com"},
                                 {"https://example.com/a", "https://ex***.com/***"},
                                 {"https://example.com?q=1", "https://ex***.com/***"},
                                 {"https://example.com#top", "https://ex***.com/***"},
                                 {"https://example.com/?q=1", "https://ex***.com/***"},
                                 {"https://example.com:8443/x", "https://ex***.com:8443/***"},
                                 {"localhost:8080", "lo***:8080"},
                                 {"http://[2001:db8::1]:8080/", "http://[***]:8080"},
                                 {"http://[::1]", "http://[***]"},
                                 {"http://192.168.1.1:3000", "http://192.***.***.1:3000"},
                                 {"https://www.example.co.uk/path", "https://ww***.ex***.c***.uk/***"},
                                 {"https://a.io", "https://*.io"},
                                 {"ftp://例子.中国/文件", "ftp://例***.中国/***"},
                                 {"  https://example.com/a  ", "https://ex***.com/***"},
                             });
}

TEST(MaskDisplayURL, EmptyHostFallsBackToText) {
  expectMask(MaskDisplayURL, {{"https:///path", "ht***h"}, {"https://", "ht***/"}, {"/just/a/path", "/j***h"}});
}

TEST(MaskURLHost, Forms) {
  // A host without a dot keeps two characters, where an email domain keeps one. An empty label
  // stays empty, so "a..com" gives "*..com".
  expectMask(maskURLHost, {{"", "***"},
                           {"[::1]", "[***]"},
                           {"10.0.0.1", "10.***.***.1"},
                           {"localhost", "lo***"},
                           {"a", "*"},
                           {"ab", "a***"},
                           {"a..com", "*..com"}});
}

TEST(MaskLoginDisplay, EmailOrUsername) {
  expectMask(MaskLoginDisplay, {{"", ""},
                                {"   ", ""},
                                {"alice", "al***e"},
                                {"  bob  ", "b***b"},
                                {"张三丰", "张***丰"},
                                {"alice@example.com", "al***@ex***.com"}});
}

TEST(MaskByKind, PicksMaskByExactKind) {
  EXPECT_EQ(maskByKind("ip", "1.2.3.4"), "1.***.***.4");
  EXPECT_EQ(maskByKind("url", "https://example.com/x"), "https://ex***.com/***");
  EXPECT_EQ(maskByKind("email", "alice@example.com"), "al***@ex***.com");
  EXPECT_EQ(maskByKind("username", "alice"), "al***e");
  EXPECT_EQ(maskByKind("text", "1.2.3.4"), "1.***4");
  // The kind must match exactly; "IP" gets the text rule. PrivacyHTML trims and lowercases the
  // kind before that, as " EMAIL " shows further down.
  EXPECT_EQ(maskByKind("IP", "1.2.3.4"), "1.***4");
}

// Inserts its arguments as they are, so the expected strings passed in must already be escaped.
std::string fragment(std::string_view kind, std::string_view mask, std::string_view full) {
  return std::string("<span class=\"xq-privacy xq-privacy--") + std::string(kind) + "\" data-privacy-kind=\"" +
         std::string(kind) + "\" tabindex=\"0\" title=\"悬停显示完整\"><span class=\"xq-privacy__mask\">" +
         std::string(mask) + "</span><span class=\"xq-privacy__full\">" + std::string(full) + "</span></span>";
}

TEST(PrivacyHTML, Fragments) {
  struct Case {
    std::string_view kind, text, want;
  };
  const std::string plain = fragment("text", "al***e", "alice");
  // Masking runs on the raw text and escaping follows: "a<b>" keeps "a<", which then becomes
  // "a&lt;". The other order would count and cut inside an entity.
  const std::string email = fragment("email", "a&lt;***@*.com", "a&lt;b&gt;@x.com");
  const std::string ip = fragment("ip", "10.***.***.1", "10.0.0.1");
  const std::string quotes = fragment("text", "To***&#39;", "Tom &amp; &#39;Jerry&#39;");
  // An unknown kind is still written into the attributes, escaped, while its text gets the text
  // rule.
  const std::string oddKind = fragment("a&#34;b", "*", "x");
  // Text is trimmed in the full part too, and blank text gives no markup at all. The views in want
  // point into the strings above, which must outlive the loop.
  for (const Case& c : {Case{"", "alice", plain}, Case{"  ", " alice ", plain}, Case{" EMAIL ", "a<b>@x.com", email},
                        Case{"ip", "10.0.0.1", ip}, Case{"", "Tom & 'Jerry'", quotes}, Case{"a\"b", "x", oddKind},
                        Case{"email", "", ""}, Case{"", "  ", ""}}) {
    EXPECT_EQ(PrivacyHTML(c.kind, c.text).html, c.want) << c.kind << " / " << c.text;
  }
}

TEST(PrivacyString, ValueForms) {
  // Conversion does not trim, and trusted HTML gives its markup as plain characters.
  EXPECT_EQ(privacyString(Value()), "");
  EXPECT_EQ(privacyString(Value("  x ")), "  x ");
  EXPECT_EQ(privacyString(Value(TrustedHtml{"<b>x</b>"})), "<b>x</b>");
  EXPECT_EQ(privacyString(Value(42)), "42");
  EXPECT_EQ(privacyString(Value(true)), "true");
  EXPECT_EQ(privacyString(Value(1.5)), "1.5");
}

TEST(MaskTemplateFunctions, ApplyTheirMaskToAnyValue) {
  EXPECT_EQ(tmplfn::maskLogin(Value("alice@example.com")), "al***@ex***.com");
  EXPECT_EQ(tmplfn::maskEmail(Value("bob@localhost")), "bo***@l***");
  EXPECT_EQ(tmplfn::maskUsername(Value("张三")), "张***");
  // Values are turned into text before masking: 12345 is masked as "12345", five characters, so
  // two and one remain. A null value ends as an empty string.
  EXPECT_EQ(tmplfn::maskText(Value(12345)), "12***5");
  EXPECT_EQ(tmplfn::maskURL(Value("https://example.com/a")), "https://ex***.com/***");
  EXPECT_EQ(tmplfn::maskIP(Value()), "");
  EXPECT_EQ(tmplfn::privacy(Value("ip"), Value("10.0.0.1")).html, fragment("ip", "10.***.***.1", "10.0.0.1"));
  EXPECT_EQ(tmplfn::privacy(Value(), Value()).html, "");
}

}  // namespace
}  // namespace vt::core

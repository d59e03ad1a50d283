/*
 * Builds the table of functions that page templates call by name. Each entry receives its
 * arguments as a span of Values, turns them into text or integers with templateText and
 * templateInt, and returns a Value or an error. Most are wrapped by fixed, which checks the
 * argument count first; Tf, dict and list take a varying number and are stored without it.
 * ReloadTemplates builds a fresh table for each new set, and the functions here keep no state
 * between calls.
 */
#include "core/view/template_functions.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

#include "core/config/site_texts.h"
#include "core/i18n/seeded_names.h"
#include "core/i18n/translate.h"
#include "core/masks/privacy.h"
#include "core/refs/public_ref.h"
#include "core/view/asset_url.h"
#include "platform/base/ascii.h"
#include "platform/base/json_encode.h"
#include "platform/base/utf8.h"
#include "platform/base/value_printf.h"
#include "platform/http/escape.h"

namespace vt::core {

namespace {

using Args = std::span<const Value>;

// Skips leading spaces, takes one optional sign, then reads digits up to the first other
// character. "  -12abc" gives -12 and "3.9" gives 3; text with no digit after the sign, such as
// "-" or "abc", gives 0.
int64_t scanInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && isAsciiSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t n = 0;
  bool any = false;
  for (; i < text.size() && isAsciiDigit(text[i]); ++i) {
    n = n * 10 + (text[i] - '0');
    any = true;
  }
  if (!any) return 0;
  return negative ? -n : n;
}

// Text of a value as plain strings are written into templates: none as empty.
std::string templateText(const Value& v) {
  if (v.isNull()) return {};
  if (v.isString()) return v.asString();
  return v.print();
}

// Takes Unix seconds and formats them in the server's local time zone. Zero, negative, null and
// non-numeric values all show as "-", so an unset time never appears as a date in 1970.
std::string formatLocalTime(const Value& v, const char* layout) {
  int64_t secs = templateInt(v);
  if (secs <= 0) return "-";
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm local{};
  // localtime_r writes into the caller's own struct, so pages rendered on several threads do not
  // share a result buffer.
  localtime_r(&t, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, layout, &local);
  return buf;
}

// A failed or empty reference becomes "#", which keeps the link's href valid but leading nowhere,
// instead of a bare prefix such as "/soft/".
std::string refPath(Result<std::string> ref, std::string_view prefix) {
  if (!ref || ref->empty()) return "#";
  return std::string(prefix) + *ref;
}

// For templates that place the reference themselves: a failure becomes empty text and does not
// stop the render.
std::string refOrEmpty(Result<std::string> ref) { return ref ? *ref : std::string(); }

// Picks the first character of the trimmed name. ASCII lower case is raised by 32, so "bob" gives
// "B"; a multi-byte character is returned whole and unchanged, since cutting at one byte would
// leave broken UTF-8. A blank name gives "?".
std::string avatarLetter(std::string_view name) {
  std::string_view trimmed = utf8::trimSpace(name);
  if (trimmed.empty()) return "?";
  char lead = trimmed[0];
  if (static_cast<unsigned char>(lead) < 0x80) return std::string(1, lead >= 'a' && lead <= 'z' ? lead - 32 : lead);
  utf8::Decoded first = utf8::decode(trimmed);
  // A lone invalid byte decodes as one replacement character of size 1.
  if (first.rune == utf8::kReplacement && first.size == 1) return "?";
  return std::string(trimmed.substr(0, first.size));
}

Value localeOptionsJSON(const Value& options) {
  std::string out = "[";
  for (const Value& opt : options.asList()) {
    // Anything beyond the opening bracket means an entry has been written, so the comma goes
    // before every entry but the first.
    if (out.size() > 1) out += ',';
    out += "{\"code\":";
    appendJSONString(out, opt["Code"].asString());
    out += ",\"flag\":";
    appendJSONString(out, opt["FlagURL"].asString());
    out += '}';
  }
  return TrustedScript{out + "]"};
}

// Pairs up alternating keys and values, so a template can hand several named values on as one. An
// odd count or a key that is not a string is an error; a repeated key keeps its last value, and no
// arguments give an empty map.
Result<Value> makeDict(Args args) {
  if (args.size() % 2 != 0) return fail("dict: 参数个数必须为偶数");
  Map m;
  for (size_t i = 0; i < args.size(); i += 2) {
    if (!args[i].isString()) return fail("dict: 键必须为 string");
    m[args[i].asString()] = args[i + 1];
  }
  return Value(std::move(m));
}

// Wraps a function of a fixed number of arguments, checked at each call like any template call.
template <size_t N, class F>
tmpl::Function fixed(const char* name, F f) {
  // The count is checked before f runs, which lets the wrapped lambdas index a[0] to a[N-1]
  // without checks of their own. Only the pointer to name is captured, so it must outlive the
  // table; string literals do.
  return [name, f](Args args) -> Result<Value> {
    if (args.size() != N) return fail(std::string("wrong number of args for ") + name);
    return Value(f(args));
  };
}

}  // namespace

int64_t templateInt(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      return 0;
    case Value::Kind::Int:
      return v.asInt();
    case Value::Kind::Double:
      return static_cast<int64_t>(v.asDouble());
    // Both true and false read as 0; a flag does not count as 1.
    case Value::Kind::Bool:
      return 0;
    default:
      return scanInt(v.print());
  }
}

tmpl::FunctionTable templateFunctions() {
  tmpl::FunctionTable f;
  f["asset"] = fixed<1>("asset", [](Args a) { return AssetURL(templateText(a[0])); });
  f["T"] = fixed<1>("T", [](Args a) {
    std::string key = templateText(a[0]);
    // The key site_name is answered with the configured site name and does not go through the
    // translations.
    return key == "site_name" ? AppSiteName() : T(key);
  });
  f["htmlLang"] = fixed<0>("htmlLang", [](Args) { return htmlLang(); });
  f["Tf"] = [](Args a) -> Result<Value> {
    if (a.empty()) return fail("wrong number of args for Tf");
    return Value(printfValues(T(templateText(a[0])), a.subspan(1), PrintfMismatch::PrintText));
  };
  // The count does two jobs: it selects the key through countKey, and it is passed on as the only
  // value for the translated format.
  f["Tn"] = fixed<2>("Tn", [](Args a) {
    const int64_t count = templateInt(a[1]);
    return printfValues(T(countKey(templateText(a[0]), count)), a.subspan(1), PrintfMismatch::PrintText);
  });
  f["seededName"] = fixed<3>(
      "seededName", [](Args a) { return seededName(templateText(a[0]), templateText(a[1]), templateText(a[2])); });
  f["unixTime"] = fixed<1>("unixTime", [](Args a) { return formatLocalTime(a[0], "%Y-%m-%d %H:%M"); });
  f["unixDate"] = fixed<1>("unixDate", [](Args a) { return formatLocalTime(a[0], "%Y-%m-%d"); });
  f["json"] = fixed<1>("json", [](Args a) { return TrustedScript{encodeJSON(a[0])}; });
  auto jsString = fixed<1>("jsString", [](Args a) {
    std::string out;
    appendJSONString(out, templateText(a[0]));
    return TrustedScript{out};
  });
  f["jsString"] = jsString;
  f["jsStringLiteral"] = jsString;
  f["mul"] = fixed<2>("mul", [](Args a) { return templateInt(a[0]) * templateInt(a[1]); });
  f["add"] = fixed<2>("add", [](Args a) { return templateInt(a[0]) + templateInt(a[1]); });
  f["sub"] = fixed<2>("sub", [](Args a) { return templateInt(a[0]) - templateInt(a[1]); });
  f["urlEncode"] = fixed<1>("urlEncode", [](Args a) { return http::queryEscape(templateText(a[0])); });
  f["dict"] = makeDict;
  f["list"] = [](Args a) -> Result<Value> { return Value(List(a.begin(), a.end())); };
  f["html"] = fixed<1>("html", [](Args a) { return TrustedHtml{templateText(a[0])}; });
  f["starSlots1To5"] = fixed<0>("starSlots1To5", [](Args) { return List{1, 2, 3, 4, 5}; });
  // Takes the slot first, then the rating. A rating of 3 fills slots 1 to 3, one above 5 counts as
  // 5, and zero or less fills none.
  f["starFilled"] = fixed<2>("starFilled", [](Args a) {
    int64_t rating = templateInt(a[1]);
    return rating > 0 && std::min<int64_t>(rating, 5) >= templateInt(a[0]);
  });
  f["asInt"] = fixed<1>("asInt", [](Args a) { return templateInt(a[0]); });
  // Takes a whole number of hundredths: 1234 becomes "12.34", with two decimals in every case.
  f["yuan"] = fixed<1>("yuan", [](Args a) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(templateInt(a[0])) / 100.0);
    return std::string(buf);
  });
  f["maskLogin"] = fixed<1>("maskLogin", [](Args a) { return tmplfn::maskLogin(a[0]); });
  f["privacy"] = fixed<2>("privacy", [](Args a) { return tmplfn::privacy(a[0], a[1]); });
  f["maskEmail"] = fixed<1>("maskEmail", [](Args a) { return tmplfn::maskEmail(a[0]); });
  f["maskUsername"] = fixed<1>("maskUsername", [](Args a) { return tmplfn::maskUsername(a[0]); });
  f["maskText"] = fixed<1>("maskText", [](Args a) { return tmplfn::maskText(a[0]); });
  f["maskURL"] = fixed<1>("maskURL", [](Args a) { return tmplfn::maskURL(a[0]); });
  f["maskIP"] = fixed<1>("maskIP", [](Args a) { return tmplfn::maskIP(a[0]); });
  f["itemSoftPath"] =
      fixed<1>("itemSoftPath", [](Args a) { return refPath(EncodePublicItemRef(templateInt(a[0])), "/soft/"); });
  f["userItemMinePath"] = fixed<1>("userItemMinePath", [](Args a) { return ItemUserMinePath(templateInt(a[0])); });
  f["itemEncodedRef"] =
      fixed<1>("itemEncodedRef", [](Args a) { return refOrEmpty(EncodePublicItemRef(templateInt(a[0]))); });
  f["articlePublicPath"] = fixed<1>(
      "articlePublicPath", [](Args a) { return refPath(EncodePublicArticleRef(templateInt(a[0])), "/article/"); });
  f["articleEncodedRef"] =
      fixed<1>("articleEncodedRef", [](Args a) { return refOrEmpty(EncodePublicArticleRef(templateInt(a[0]))); });
  // A nickname that is blank after trimming falls back to the second argument, which is returned
  // untrimmed.
  f["userDisplayName"] = fixed<2>("userDisplayName", [](Args a) {
    std::string nickname = utf8::trimmedCopy(templateText(a[0]));
    return nickname.empty() ? templateText(a[1]) : nickname;
  });
  f["userAvatarLetter"] = fixed<1>("userAvatarLetter", [](Args a) { return avatarLetter(templateText(a[0])); });
  f["localeOptionsJSON"] = fixed<1>("localeOptionsJSON", [](Args a) { return localeOptionsJSON(a[0]); });
  return f;
}

}  // namespace vt::core

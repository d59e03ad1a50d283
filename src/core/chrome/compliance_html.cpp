/*
 * Edits privacy-page HTML by pattern matching, without building a document tree. The two generated
 * sections are recognised later by their id attributes, so the ids written when building and those
 * in the removal patterns must stay the same. Each pattern is compiled once, on first use.
 */
#include "core/chrome/compliance_html.h"

#include <re2/re2.h>

#include "platform/base/utf8.h"
#include "platform/http/escape.h"

namespace vt::core {

namespace {

// The \b demands the whole element name, so "<formula>" is not taken for "form". Only the tag
// matches; text between an opening and a closing tag stays.
const RE2& dangerousOpenTagRe() {
  static const RE2 re(R"((?is)<\s*(script|iframe|object|embed|form|link|meta|base)\b[^>]*>)");
  return re;
}
const RE2& dangerousCloseTagRe() {
  static const RE2 re(R"((?is)</\s*(script|iframe|object|embed|form|link|meta|base)\s*>)");
  return re;
}
const RE2& eventAttrRe() {
  static const RE2 re(R"((?i)\s+on[a-z]+\s*=\s*("[^"]*"|'[^']*'|[^\s>]+))");
  return re;
}
const RE2& javascriptAddressRe() {
  static const RE2 re(R"((?i)(href|src)\s*=\s*["']?\s*javascript:)");
  return re;
}
// The lazy .*? ends at the first closing section tag, so text after the section is kept; the s
// flag lets it cross line breaks.
const RE2& dataRightsSectionRe() {
  static const RE2 re(R"((?is)<section\b[^>]*\bid\s*=\s*["']data-rights["'][^>]*>.*?</section>)");
  return re;
}
const RE2& ccpaSectionRe() {
  static const RE2 re(R"((?is)<section\b[^>]*\bid\s*=\s*["']ccpa["'][^>]*>.*?</section>)");
  return re;
}

}  // namespace

std::string sanitizeComplianceHTML(std::string_view html) {
  std::string s(html);
  RE2::GlobalReplace(&s, dangerousOpenTagRe(), "");
  RE2::GlobalReplace(&s, dangerousCloseTagRe(), "");
  RE2::GlobalReplace(&s, eventAttrRe(), "");
  // \1 puts back the attribute name that matched, href or src.
  RE2::GlobalReplace(&s, javascriptAddressRe(), R"(\1="#")");
  return utf8::trimmedCopy(s);
}

std::string BuildCompliancePrivacySectionsHTML(bool enabled, std::string_view gdprTitle, std::string_view gdprBody,
                                               std::string_view ccpaTitle, std::string_view ccpaBody) {
  if (!enabled) return "";
  std::string out = R"(<section id="data-rights"><h2>)";
  out += http::htmlEscape(utf8::trimSpace(gdprTitle));
  out += "</h2>";
  out += utf8::trimSpace(gdprBody);
  out += R"(</section><section id="ccpa"><h2>)";
  out += http::htmlEscape(utf8::trimSpace(ccpaTitle));
  out += "</h2>";
  out += utf8::trimSpace(ccpaBody);
  out += "</section>";
  return out;
}

std::string StripCompliancePrivacySections(std::string_view html) {
  std::string s(html);
  RE2::GlobalReplace(&s, dataRightsSectionRe(), "");
  RE2::GlobalReplace(&s, ccpaSectionRe(), "");
  return utf8::trimmedCopy(s);
}

}  // namespace vt::core

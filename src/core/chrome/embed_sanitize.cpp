/*
 * Decides whether an administrator's HTML may be embedded by matching patterns against the text,
 * not by parsing it. Both sanitisers trim the input, check its size and NUL bytes, then run the
 * markup rules; the first broken rule ends the call with its message. The head variant also takes
 * the text apart into tags and rebuilds the result from them, while the footer variant checks an
 * edited copy and returns the trimmed input. The patterns are function-local statics, built on
 * first use and shared by later calls.
 */
#include "core/chrome/embed_sanitize.h"

#include <re2/re2.h>

#include <vector>

#include "platform/base/ascii.h"
#include "platform/base/format.h"
#include "platform/base/utf8.h"

namespace vt::core {

namespace {

// The piece is a view, so the text behind it must outlive every match that uses it.
re2::StringPiece piece(std::string_view s) { return re2::StringPiece(s.data(), s.size()); }

bool matches(const RE2& re, std::string_view s) { return RE2::PartialMatch(piece(s), re); }

const RE2& forbiddenTagRe() {
  static const RE2 re(R"((?is)<\s*/?\s*(html|head|body|iframe|object|embed|applet|form|base|svg|math)\b)");
  return re;
}
const RE2& eventHandlerAttrRe() {
  static const RE2 re(R"((?i)\bon[a-z]+\s*=)");
  return re;
}
const RE2& scriptProtocolRe() {
  static const RE2 re(R"((?i)(javascript|vbscript)\s*:)");
  return re;
}
const RE2& dataHTMLRe() {
  static const RE2 re(R"((?i)data\s*:\s*text/html)");
  return re;
}
const RE2& resourceURLRe() {
  static const RE2 re(R"((?i)\b(?:src|href)\s*=\s*["']([^"']+)["'])");
  return re;
}
// The group around the whole pattern lets FindAndConsume hand the complete tag to its caller.
const RE2& anyTagRe() {
  static const RE2 re(R"((?is)(<[^>]+>))");
  return re;
}
const RE2& metaOrLinkRe() {
  static const RE2 re(R"((?is)^<\s*(meta|link)\b)");
  return re;
}
const RE2& commentRe() {
  static const RE2 re(R"((?s)<!--.*?-->)");
  return re;
}
const RE2& scriptBodyRe() {
  static const RE2 re(R"((?is)(<script\b[^>]*>)(.*?)(</script>))");
  return re;
}

Status exceedsLimit(std::size_t maxBytes) {
  return fail(strf("content exceeds max length (%zu characters)", maxBytes));
}

Status checkSizeAndNUL(std::string_view html, std::size_t maxBytes) {
  if (html.size() > maxBytes) return exceedsLimit(maxBytes);
  if (html.find('\0') != std::string_view::npos) return fail("illegal control characters are not allowed");
  return {};
}

}  // namespace

Status validateCustomHTMLResourceURLs(std::string_view html) {
  re2::StringPiece input = piece(html);
  std::string value;
  // Each match moves input past itself, so the loop visits the quoted src and href values in turn
  // and ends when none is left.
  while (RE2::FindAndConsume(&input, resourceURLRe(), &value)) {
    std::string v = lowerAscii(utf8::trimSpace(value));
    if (v.empty() || v.starts_with('#')) continue;
    if (v.starts_with("http://") || v.starts_with("https://") || v.starts_with("//") || v.starts_with('/')) continue;
    return fail("resource URLs must use http(s), //, or site-relative paths");
  }
  return {};
}

Status validateCustomHTMLMarkup(std::string_view html) {
  if (matches(forbiddenTagRe(), html)) return fail("forbidden HTML tags are not allowed");
  if (matches(eventHandlerAttrRe(), html)) return fail("inline event attributes are not allowed");
  if (matches(scriptProtocolRe(), html)) return fail("javascript:/vbscript: protocols are not allowed");
  if (matches(dataHTMLRe(), html)) return fail("data:text/html is not allowed");
  return validateCustomHTMLResourceURLs(html);
}

Status validateCustomHTMLCommon(std::string_view html, std::size_t maxBytes) {
  if (html.empty()) return {};
  if (auto st = checkSizeAndNUL(html, maxBytes); !st) return st;
  return validateCustomHTMLMarkup(html);
}

Result<std::string> SanitizeCustomMetaHTML(std::string_view html) {
  std::string_view t = utf8::trimSpace(html);
  if (t.empty()) return std::string();
  if (auto st = validateCustomHTMLCommon(t, kCustomMetaMaxBytes); !st) return std::unexpected(st.error());

  std::vector<std::string> tags;
  re2::StringPiece input = piece(t);
  std::string tag;
  while (RE2::FindAndConsume(&input, anyTagRe(), &tag)) {
    std::string_view trimmedTag = utf8::trimSpace(tag);
    if (!matches(metaOrLinkRe(), trimmedTag) && !trimmedTag.starts_with("<!--"))
      return fail("only <meta>, <link> tags and HTML comments are allowed in head meta HTML");
    tags.emplace_back(trimmedTag);
  }
  std::string rest(t);
  // Whatever survives the removal of tags is loose text: `<meta name="a">hello` leaves "hello" and
  // is refused, while blanks and line breaks between tags are accepted.
  RE2::GlobalReplace(&rest, anyTagRe(), "");
  RE2::GlobalReplace(&rest, commentRe(), "");
  if (!utf8::trimSpace(rest).empty()) return fail("head meta HTML must contain only meta/link tags and comments");

  std::string out;
  for (const std::string& kept : tags) {
    if (!out.empty()) out += '\n';
    out += kept;
  }
  return out;
}

Result<std::string> SanitizeCustomFooterHTML(std::string_view html) {
  std::string_view t = utf8::trimSpace(html);
  if (t.empty()) return std::string();
  if (auto st = checkSizeAndNUL(t, kCustomFooterMaxBytes); !st) return std::unexpected(st.error());
  // Inline script code may legitimately mention "javascript:" or handler names; the script
  // tags themselves (attributes, src) are still checked.
  std::string outsideScripts(t);
  // Groups 1 and 3 keep the script's opening and closing tags and drop the body: `<script
  // src="/a.js">run()</script>` becomes `<script src="/a.js"></script>`, so its src is still
  // checked.
  RE2::GlobalReplace(&outsideScripts, scriptBodyRe(), R"(\1\3)");
  if (auto st = validateCustomHTMLMarkup(outsideScripts); !st) return std::unexpected(st.error());
  // Only the copy lost its script bodies; the caller gets the scripts intact.
  return std::string(t);
}

}  // namespace vt::core

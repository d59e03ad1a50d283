/*
 * Turns Markdown and HTML into the markup that pages show. The functions trim their input first
 * and return an empty result for blank text. Markdown runs through renderer, rewrites and
 * sanitiser in that order, while HTML goes straight to the sanitiser with its own policy. The kept
 * variants wrap the plain ones in a cache.
 */
#include <optional>

#include "platform/base/utf8.h"
#include "platform/markdown/commonmark.h"
#include "platform/markdown/sanitizer.h"
#include "platform/tmpl/escape.h"
#include "services/markdown/markdown.h"
#include "services/markdown/rendered_html.h"
#include "services/markdown/rendered_text_cache.h"
#include "services/markdown/site_policies.h"

namespace vt::services {
namespace {

std::string withoutNul(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c != '\0') out += c;
  }
  return out;
}

}  // namespace

TrustedHtml RenderItemDetailMarkdown(std::string_view markdown) {
  const std::string_view trimmed = utf8::trimSpace(markdown);
  if (trimmed.empty()) return {};
  const std::string source = withoutNul(trimmed);
  std::optional<std::string> clean;
  if (const std::optional<std::string> html = markdown::renderCommonMark(source)) {
    // The rewrites come before sanitising, so the markup they add must pass the policy too;
    // itemDetailPolicy lets exactly their class names through.
    const std::string shaped = markdown::wrapMarkdownTables(markdown::transformMarkdownDiagrams(*html));
    clean = markdown::sanitizeHtmlWithinBudget(shaped, markdown::itemDetailPolicy());
  }
  // Either the renderer or the sanitiser may give up and leave this empty; then the source itself
  // is shown escaped, not a half-finished rendering.
  if (clean) return TrustedHtml{std::move(*clean)};
  TrustedHtml escaped;
  tmpl::appendHtmlEscaped(source, escaped.html);
  return escaped;
}

TrustedHtml KeptItemDetailMarkdown(std::string_view markdown) {
  const std::string_view trimmed = utf8::trimSpace(markdown);
  if (trimmed.empty()) return {};
  // Holds 16 MiB, counting source, rendering and 128 bytes per entry. The key is the trimmed text,
  // so copies differing only in outer blanks share one entry.
  static markdown::RenderedTextCache rendered(std::size_t{16} << 20);
  return TrustedHtml{rendered.get(0, trimmed.size(), trimmed, [&] { return RenderItemDetailMarkdown(trimmed).html; })};
}

TrustedHtml SanitizeUserHTML(std::string_view html) {
  const std::string_view trimmed = utf8::trimSpace(html);
  if (trimmed.empty()) return {};
  return TrustedHtml{markdown::sanitizeHtml(trimmed, markdown::userHtmlPolicy())};
}

TrustedHtml KeptUserHTML(std::string_view html) {
  const std::string_view trimmed = utf8::trimSpace(html);
  if (trimmed.empty()) return {};
  static markdown::RenderedTextCache sanitized(std::size_t{8} << 20);
  return TrustedHtml{sanitized.get(0, trimmed.size(), trimmed, [&] { return SanitizeUserHTML(trimmed).html; })};
}

std::string NormalizeItemDetailText(std::string_view markdown) {
  const std::string_view trimmed = utf8::trimSpace(markdown);
  if (trimmed.empty()) return {};
  return withoutNul(trimmed);
}

TrustedHtml SanitizePublicPageHTML(std::string_view html) {
  const std::string_view trimmed = utf8::trimSpace(html);
  if (trimmed.empty()) return {};
  // Trimmed once more, because removing an outer element can leave blanks at the ends.
  return TrustedHtml{utf8::trimmedCopy(markdown::sanitizeHtml(trimmed, markdown::publicPagePolicy()))};
}

}  // namespace vt::services

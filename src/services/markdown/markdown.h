#pragma once
// Markdown and HTML written by members, HTML written by administrators and plain text from forms,
// made fit for pages and mails. Every function is pure and safe to call from many requests at once,
// and none costs more than a budget that grows with its input: a text whose parse would run past
// it is shown as escaped text instead (platform/markdown/work_budget.h).
#include <string>
#include <string_view>

#include "platform/base/value.h"

namespace vt::services {

// Markdown rendered (GitHub-flavoured, hard line breaks, raw HTML never passed through) with
// diagram blocks and scrollable tables, then sanitised. Empty for blank input.
TrustedHtml RenderItemDetailMarkdown(std::string_view markdown);
// The same, each text rendered once and kept (bounded, least recently used dropped first), for
// the item texts a page shows on every view.
TrustedHtml KeptItemDetailMarkdown(std::string_view markdown);
// Plain text of the rendered Markdown; when longer than `limitRunes` (> 0) it is cut there and
// ends with "…". With a limit only the first few KiB of the source are rendered, and the result
// is kept per text, since listing cards ask for the same introductions on every view.
std::string ItemIntroBrowseSnippet(std::string_view markdown, int limitRunes);
// The same snippet, computed afresh.
std::string RenderIntroSnippet(std::string_view markdown, int limitRunes);
// The text of an HTML fragment, pieces joined by single spaces; cut to `limitRunes` (> 0)
// without an ellipsis.
std::string ItemDetailPlainFromHTML(std::string_view html, int limitRunes);
// Markdown from a form as it is to be stored: trimmed, without NUL characters.
std::string NormalizeItemDetailText(std::string_view markdown);

// Form text with script elements and every tag removed, trimmed.
std::string SanitizePlainText(std::string_view text);
struct PlainTextInput {
  std::string text;
  // "" when text is non-empty; otherwise "html_only" (the input held only markup) or "empty".
  std::string reason;
  bool operator==(const PlainTextInput&) const = default;
};
PlainTextInput ParsePlainTextInput(std::string_view text);
// One line: CR and NUL removed, LF turned into a space, trimmed.
std::string SanitizeEmailSubject(std::string_view subject);

// Member-written HTML (an article body in that format) cleaned with the common user-content policy.
// Empty for blank input.
TrustedHtml SanitizeUserHTML(std::string_view html);
// The same, each text cleaned once and kept like KeptItemDetailMarkdown's.
TrustedHtml KeptUserHTML(std::string_view html);

// Administrator-written page HTML cleaned for public pages. Empty for blank input.
TrustedHtml SanitizePublicPageHTML(std::string_view html);

}  // namespace vt::services

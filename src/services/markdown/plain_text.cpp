#include <re2/re2.h>

#include "platform/base/utf8.h"
#include "platform/markdown/html_fragment.h"
#include "services/markdown/markdown.h"
#include "services/markdown/rendered_text_cache.h"

namespace vt::services {
namespace {

// The first `limit` runes of s, and whether anything was cut.
bool cutRunes(std::string& s, int limit) {
  if (limit <= 0) return false;
  const std::string_view head = utf8::truncateRunes(s, static_cast<std::size_t>(limit));
  if (head.size() == s.size()) return false;
  s.resize(head.size());
  return true;
}

std::string removeAll(std::string_view text, const RE2& re) {
  std::string out(text);
  RE2::GlobalReplace(&out, re, "");
  return out;
}

// A snippet of a few hundred runes needs only the start of the source; rendering no more keeps
// the cost of a card bounded whatever the introduction holds.
constexpr std::size_t kSnippetSourceBytes = 4096;

// The start of the source up to a line end (else a character boundary) within the bound.
std::string_view snippetSource(std::string_view markdown) {
  if (markdown.size() <= kSnippetSourceBytes) return markdown;
  std::string_view head = markdown.substr(0, kSnippetSourceBytes);
  if (const std::size_t nl = head.rfind('\n'); nl != std::string_view::npos && nl > 0) return head.substr(0, nl);
  std::size_t end = head.size();
  while (end > 0 && (static_cast<unsigned char>(markdown[end]) & 0xC0) == 0x80) --end;
  return head.substr(0, end);
}

}  // namespace

std::string RenderIntroSnippet(std::string_view markdown, int limitRunes) {
  if (utf8::trimSpace(markdown).empty()) return {};
  const std::string_view source = limitRunes > 0 ? snippetSource(markdown) : markdown;
  std::string text = ItemDetailPlainFromHTML(RenderItemDetailMarkdown(source).html, 0);
  if (cutRunes(text, limitRunes) || source.size() < markdown.size()) text += "\u2026";
  return text;
}

std::string ItemDetailPlainFromHTML(std::string_view html, int limitRunes) {
  html = utf8::trimSpace(html);
  if (html.empty()) return {};
  const markdown::HtmlFragment fragment(html);
  if (!fragment.complete()) {
    // Markup too costly to parse: its text with the tags taken out will do for a plain text.
    std::string text = SanitizePlainText(html);
    cutRunes(text, limitRunes);
    return text;
  }
  struct Collector {
    std::string out;
    bool enter(const GumboNode* node) {
      if (!markdown::isTextNode(node)) return true;
      std::string_view text = node->v.text.text;
      // Text escaped twice over (an "&amp;lt;" in the source) reads as the character meant.
      std::string twice;
      if (text.find('&') != std::string_view::npos) {
        twice = markdown::decodeHtmlEntities(text);
        text = twice;
      }
      text = utf8::trimSpace(text);
      if (text.empty()) return true;
      if (!out.empty()) out += ' ';
      out += text;
      return true;
    }
    void leave(const GumboNode*) {}
  } collector;
  markdown::walkNodes(fragment.nodes(), collector);
  cutRunes(collector.out, limitRunes);
  return std::move(collector.out);
}

std::string ItemIntroBrowseSnippet(std::string_view markdown, int limitRunes) {
  if (limitRunes <= 0) return RenderIntroSnippet(markdown, limitRunes);
  // Cards show the same introductions on every page view.
  static markdown::RenderedTextCache snippets(std::size_t{8} << 20);
  return snippets.get(limitRunes, markdown.size(), snippetSource(markdown),
                      [&] { return RenderIntroSnippet(markdown, limitRunes); });
}

std::string SanitizePlainText(std::string_view text) {
  text = utf8::trimSpace(text);
  if (text.empty()) return {};
  static const RE2 script("(?is)<script[^>]*>.*?</script>");
  static const RE2 tag("(?s)<[^>]*>");
  std::string out = removeAll(removeAll(text, script), tag);
  return std::string(utf8::trimSpace(out));
}

PlainTextInput ParsePlainTextInput(std::string_view text) {
  PlainTextInput input{SanitizePlainText(text), ""};
  if (input.text.empty()) input.reason = utf8::trimSpace(text).empty() ? "empty" : "html_only";
  return input;
}

std::string SanitizeEmailSubject(std::string_view subject) {
  std::string out;
  out.reserve(subject.size());
  for (char c : subject) {
    if (c == '\r' || c == '\0') continue;
    out += c == '\n' ? ' ' : c;
  }
  return std::string(utf8::trimSpace(out));
}

}  // namespace vt::services

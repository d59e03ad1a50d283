#include <re2/re2.h>

#include <list>
#include <mutex>
#include <unordered_map>

#include "platform/base/utf8.h"
#include "platform/markdown/html_fragment.h"
#include "services/markdown/markdown.h"

namespace vt {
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

// Cards show the same introductions on every page view: each snippet is rendered once per text
// and limit. Keyed by the text itself, so an edited introduction is a new entry and none is ever
// stale; bounded by the bytes held, least recently used dropped first.
class SnippetCache {
 public:
  template <typename Make>
  std::string get(int limitRunes, std::size_t sourceSize, std::string_view source, Make make) {
    const Key key{limitRunes, sourceSize, source};
    {
      std::lock_guard lock(mu_);
      if (auto it = index_.find(key); it != index_.end()) {
        order_.splice(order_.begin(), order_, it->second);
        return it->second->snippet;
      }
    }
    std::string value = make();
    std::lock_guard lock(mu_);
    if (index_.contains(key)) return value;
    order_.push_front(Entry{limitRunes, sourceSize, std::string(source), value});
    const Entry& entry = order_.front();
    index_.emplace(Key{entry.limitRunes, entry.sourceSize, entry.source}, order_.begin());
    bytes_ += entry.cost();
    while (bytes_ > kMaxBytes && order_.size() > 1) {
      const Entry& last = order_.back();
      bytes_ -= last.cost();
      index_.erase(Key{last.limitRunes, last.sourceSize, last.source});
      order_.pop_back();
    }
    return value;
  }

 private:
  static constexpr std::size_t kMaxBytes = std::size_t{8} << 20;
  struct Entry {
    int limitRunes;
    std::size_t sourceSize;  // of the whole text, of which `source` may be the start
    std::string source;
    std::string snippet;
    std::size_t cost() const { return source.size() + snippet.size() + 128; }
  };
  struct Key {
    int limitRunes;
    std::size_t sourceSize;
    std::string_view source;  // the entry's own text once stored
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      return std::hash<std::string_view>{}(k.source) ^ (k.sourceSize * 0x9e3779b97f4a7c15ULL) ^
             static_cast<std::size_t>(k.limitRunes);
    }
  };
  std::mutex mu_;
  std::list<Entry> order_;  // most recently used first
  std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> index_;
  std::size_t bytes_ = 0;
};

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
  static SnippetCache cache;
  return cache.get(limitRunes, markdown.size(), snippetSource(markdown),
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

}  // namespace vt

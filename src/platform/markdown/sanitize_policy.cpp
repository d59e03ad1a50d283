/*
 * Holds an allow-list of elements and attributes and answers questions about it; what was never
 * added is refused. `ugcPolicy` fills the list, pairing each attribute with a test of its value,
 * and `allowsAttr` runs those tests. URL checks stand apart: `allowsAttr` does not call
 * `isAllowedUrl`, so its yes for an "href" says nothing about the scheme.
 */
#include "platform/markdown/sanitize_policy.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <memory>

#include "platform/base/ascii.h"

namespace vt::markdown {
namespace {

// The cast matters where char is signed: bytes of UTF-8 text from 0x80 up would be negative and
// count as controls.
bool isAsciiSpaceOrControl(char c) { return static_cast<unsigned char>(c) <= 0x20; }

bool hasValidEscapes(std::string_view url) {
  for (std::size_t i = 0; i < url.size(); ++i) {
    if (url[i] != '%') continue;
    // Both digits must lie inside the text, so "%2F" passes while "100%" and "%4" fail.
    if (i + 2 >= url.size() || !isAsciiHexDigit(url[i + 1]) || !isAsciiHexDigit(url[i + 2])) return false;
  }
  return true;
}

}  // namespace

void SanitizePolicy::allowElements(std::initializer_list<std::string_view> elements) {
  for (std::string_view e : elements) elements_.emplace(e);
}

void SanitizePolicy::allowAttrs(std::initializer_list<std::string_view> attrs, AttrValueTest test,
                                std::initializer_list<std::string_view> elements) {
  for (std::string_view e : elements) {
    // Each element is paired with each attribute. Tests add up as alternatives, so a second call
    // for the same pair widens what is accepted and never narrows it.
    for (std::string_view a : attrs) elementAttrs_[{std::string(e), std::string(a)}].push_back(test);
  }
}

void SanitizePolicy::allowGlobalAttrs(std::initializer_list<std::string_view> attrs, AttrValueTest test) {
  for (std::string_view a : attrs) globalAttrs_[std::string(a)].push_back(test);
}

AttrValueTest attrMatching(const char* pattern) {
  // An RE2 object cannot be copied, so copies of the returned test share one compiled pattern,
  // which lives as long as the last of them.
  auto re = std::make_shared<const RE2>(pattern);
  // A partial match accepts the pattern anywhere in the value; a pattern meant for the whole value
  // must carry its own ^ and $.
  return [re](std::string_view value) { return RE2::PartialMatch(re2::StringPiece(value.data(), value.size()), *re); };
}

bool anyAttrValue(std::string_view) { return true; }

bool SanitizePolicy::allowsElement(std::string_view element) const { return elements_.contains(element); }

// One passing test is enough, whether it belongs to the element or to the global list, so a global
// rule still applies after the element's own tests fail. The element itself is not checked here;
// that is left to `allowsElement`. Names are compared exactly and must be in lower case.
bool SanitizePolicy::allowsAttr(std::string_view element, std::string_view attr, std::string_view value) const {
  const auto passes = [value](const std::vector<AttrValueTest>& tests) {
    return std::ranges::any_of(tests, [value](const AttrValueTest& test) { return test(value); });
  };
  if (auto it = elementAttrs_.find(std::pair{std::string(element), std::string(attr)});
      it != elementAttrs_.end() && passes(it->second)) {
    return true;
  }
  auto it = globalAttrs_.find(attr);
  return it != globalAttrs_.end() && passes(it->second);
}

bool dropsContent(std::string_view element) {
  static constexpr std::array<std::string_view, 11> kDropped = {"frame",    "frameset", "iframe",  "noembed",
                                                                "noframes", "noscript", "nostyle", "object",
                                                                "script",   "style",    "title"};
  // The comparison is exact, so "SCRIPT" would not be found; names from `elementName` are already
  // in lower case.
  return std::ranges::find(kDropped, element) != kDropped.end();
}

bool isUrlAttr(std::string_view attr) { return attr == "href" || attr == "src" || attr == "cite" || attr == "usemap"; }

// Accepts relative references and the schemes http, https and mailto. An empty value, or one of
// spaces alone, counts as relative and passes.
bool isAllowedUrl(std::string_view value) {
  while (!value.empty() && isAsciiSpaceOrControl(value.front())) value.remove_prefix(1);
  while (!value.empty() && isAsciiSpaceOrControl(value.back())) value.remove_suffix(1);
  // Browsers drop tabs and line breaks inside URLs, so "java\tscript:" would still run.
  if (std::ranges::any_of(value, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
    return false;
  }
  if (!hasValidEscapes(value)) return false;
  // A colon after the first "/", "?" or "#" belongs to the path, query or fragment, so "/a:b" and
  // "page?t=1:2" are relative and pass. In "data:x/y" the colon comes first, so "data" is examined
  // as a scheme.
  const std::size_t colon = value.find(':');
  const std::size_t pathEnd = value.find_first_of("/?#");
  if (colon == std::string_view::npos || (pathEnd != std::string_view::npos && pathEnd < colon)) return true;
  // A colon in the first segment either ends a scheme or makes the reference unparseable.
  const std::string_view scheme = value.substr(0, colon);
  // A scheme begins with a letter, which refuses ":x" and "1a:b".
  if (scheme.empty() || !isAsciiAlpha(scheme.front())) return false;
  std::string lower;
  for (char c : scheme) {
    if (!isAsciiAlnum(c) && c != '+' && c != '-' && c != '.') return false;
    lower += lowerAsciiChar(c);
  }
  return lower == "http" || lower == "https" || lower == "mailto";
}

// Builds the complete list on every call. Elements and attributes are entered separately, so an
// attribute rule does not allow its element by itself.
SanitizePolicy ugcPolicy() {
  SanitizePolicy p;
  const AttrValueTest direction = attrMatching("(?i)^(rtl|ltr)$");
  // Accepts an optional sign with digits on at least one side of the point: "5", "3." and "-.5"
  // pass, while an empty value and "1e5" do not.
  const AttrValueTest numeric = attrMatching(R"(^[-+]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)$)");
  p.allowGlobalAttrs({"dir"}, direction);
  p.allowGlobalAttrs({"lang"}, attrMatching("[a-zA-Z]{2,}"));
  p.allowGlobalAttrs({"id"}, attrMatching(R"([a-zA-Z0-9:\-_.])"));
  // Letters and digits of any script, white space and the listed punctuation may fill the whole
  // value, or it may be empty. A double quote, "<" or ":" makes it fail.
  p.allowGlobalAttrs({"title"}, attrMatching(R"(^[\p{L}\p{N}\s\-_',\[\]!./\\()]*$)"));

  p.allowElements({"article", "aside", "details", "figure",     "section", "summary", "h1", "h2", "h3",   "h4",
                   "h5",      "h6",    "hgroup",  "blockquote", "br",      "div",     "hr", "p",  "span", "wbr"});
  // Both `<details open>`, whose value is empty, and open="open" pass.
  p.allowAttrs({"open"}, attrMatching("^(|open)$"), {"details"});
  p.allowAttrs({"cite"}, anyAttrValue, {"blockquote", "q", "del", "ins"});

  p.allowElements({"a", "map", "area"});
  // Any value passes this test; limits on the target come from `isAllowedUrl`.
  p.allowAttrs({"href"}, anyAttrValue, {"a", "area"});
  p.allowAttrs({"name"}, anyAttrValue, {"map"});
  p.allowAttrs({"alt", "coords", "rel", "shape"}, anyAttrValue, {"area"});

  p.allowElements({"abbr",   "acronym", "cite", "code", "dfn", "em",   "figcaption", "mark", "s",   "samp",
                   "strong", "sub",     "sup",  "var",  "q",   "time", "b",          "i",    "pre", "small",
                   "strike", "tt",      "u",    "bdi",  "bdo", "rp",   "rt",         "ruby", "del", "ins"});
  p.allowAttrs({"datetime"}, anyAttrValue, {"time", "del", "ins"});
  p.allowAttrs({"dir"}, direction, {"bdi", "bdo"});

  p.allowElements({"ol", "ul", "li", "dl", "dt", "dd"});
  p.allowAttrs({"type"}, anyAttrValue, {"ol", "ul"});
  p.allowAttrs({"value"}, anyAttrValue, {"li"});

  p.allowElements({"table", "caption", "col", "colgroup", "thead", "tbody", "tfoot", "tr", "th", "td"});
  p.allowAttrs({"summary"}, anyAttrValue, {"table"});
  p.allowAttrs({"align"}, anyAttrValue,
               {"table", "caption", "col", "colgroup", "thead", "tbody", "tfoot", "tr", "th", "td"});
  p.allowAttrs({"valign"}, anyAttrValue, {"col", "colgroup", "thead", "tbody", "tfoot", "tr", "th", "td"});
  p.allowAttrs({"span"}, anyAttrValue, {"col", "colgroup"});
  // "abbr" is an attribute here and an element above; the two lists are separate, so neither entry
  // implies the other.
  p.allowAttrs({"abbr", "headers", "scope", "nowrap"}, anyAttrValue, {"th", "td"});

  p.allowElements({"meter", "progress"});
  // These describe a gauge and must be plain numbers, unlike "value" on a list item, which takes
  // any text.
  p.allowAttrs({"value", "min", "max", "low", "high", "optimum"}, numeric, {"meter", "progress"});

  p.allowElements({"img"});
  // Width and height are not held to the numeric test, so "50%" is kept.
  p.allowAttrs({"align", "alt", "width", "height", "src", "usemap"}, anyAttrValue, {"img"});
  return p;
}

}  // namespace vt::markdown

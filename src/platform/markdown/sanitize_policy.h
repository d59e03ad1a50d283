#pragma once
// Allow-lists of elements and attributes for the HTML sanitiser. Anything a policy does not
// name is dropped; see sanitizer.h for what happens to dropped elements.
#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vt::markdown {

using AttrValueTest = std::function<bool(std::string_view value)>;

class SanitizePolicy {
 public:
  void allowElements(std::initializer_list<std::string_view> elements);
  // The attributes on the given elements, when the value passes the test.
  void allowAttrs(std::initializer_list<std::string_view> attrs, AttrValueTest test,
                  std::initializer_list<std::string_view> elements);
  // The attributes on every allowed element, when the value passes the test.
  void allowGlobalAttrs(std::initializer_list<std::string_view> attrs, AttrValueTest test);

  bool allowsElement(std::string_view element) const;
  // True when the value satisfies a rule for this element or the global rule for the name.
  bool allowsAttr(std::string_view element, std::string_view attr, std::string_view value) const;

 private:
  std::set<std::string, std::less<>> elements_;
  std::map<std::pair<std::string, std::string>, std::vector<AttrValueTest>, std::less<>> elementAttrs_;
  std::map<std::string, std::vector<AttrValueTest>, std::less<>> globalAttrs_;
};

// Elements whose content goes with their tags.
bool dropsContent(std::string_view element);
// Attributes holding a URL, which must pass isAllowedUrl besides their rule.
bool isUrlAttr(std::string_view attr);
// A URL that parses and is relative or uses http, https or mailto; `value` as written in the
// attribute, surrounding white space ignored.
bool isAllowedUrl(std::string_view value);

// Values matching the RE2 pattern anywhere (anchor it to match whole values).
AttrValueTest attrMatching(const char* pattern);
bool anyAttrValue(std::string_view value);

// The common policy for user-generated content: text-level, block, list, table and image markup,
// no styles, scripts, forms or embedded documents.
SanitizePolicy ugcPolicy();

}  // namespace vt::markdown

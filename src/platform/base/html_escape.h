#pragma once
// Escaping text for HTML (and XML) bodies and quoted attributes. Pages, mails and diagrams already publish
// their escaped forms, so each caller names the quote style its output uses.
#include <string>
#include <string_view>

namespace vt {

enum class HtmlQuotes {
  DoubleNamed,  // '"' as &quot;, '\'' left as it is
  BothNumeric,  // '"' as &#34;, '\'' as &#39;
  BothNamed,    // '"' as &quot;, '\'' as &apos; (XML's five entities)
};

// '&', '<' and '>' always, and the quotes as the style says.
std::string escapeHtml(std::string_view text, HtmlQuotes quotes);

}  // namespace vt

// Feeds arbitrary bytes to the sanitiser and the Markdown renderer. Besides crashes it checks
// that every tag written out is one the policy allows and that no comment or stray "<" gets
// through, whatever the parser made of the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "services/markdown/markdown.h"
#include "services/markdown/site_policies.h"

namespace {

[[noreturn]] void fail(std::string_view why, std::string_view html) {
  std::cerr << why << " in:\n" << html << "\n";
  std::abort();
}

void checkTags(std::string_view html, const vt::markdown::SanitizePolicy& policy) {
  for (std::size_t pos = html.find('<'); pos != std::string_view::npos; pos = html.find('<', pos + 1)) {
    std::size_t start = pos + 1;
    if (start < html.size() && html[start] == '/') ++start;
    std::size_t end = start;
    while (end < html.size() && ((html[end] >= 'a' && html[end] <= 'z') || (html[end] >= '0' && html[end] <= '9'))) {
      ++end;
    }
    if (end == start) fail("text or comment left unescaped", html);
    if (!policy.allowsElement(html.substr(start, end - start))) fail("element outside the policy", html);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  checkTags(vt::services::SanitizePublicPageHTML(input).html, vt::markdown::publicPagePolicy());
  const std::string rendered = vt::services::RenderItemDetailMarkdown(input).html;
  checkTags(rendered, vt::markdown::itemDetailPolicy());
  vt::services::ItemDetailPlainFromHTML(rendered, 40);
  vt::services::ItemIntroBrowseSnippet(input, 40);
  vt::services::ParsePlainTextInput(input);
  return 0;
}

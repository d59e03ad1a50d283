#pragma once
// Cleans an HTML fragment against a policy. The fragment is parsed as a browser would, then
// written out again: elements the policy does not allow lose their tags but keep their content
// (some lose the content too, see dropsContent), comments go, every attribute value is checked
// and re-quoted, and all text is escaped, so the output cannot parse differently from its tree.
// A fragment that would cost its parse more than its work budget (work_budget.h) comes out whole
// as escaped text.
#include <optional>
#include <string>
#include <string_view>

#include "platform/markdown/sanitize_policy.h"

namespace vt::markdown {

std::string sanitizeHtml(std::string_view html, const SanitizePolicy& policy);
// The same, or nothing when the fragment runs out of its work budget.
std::optional<std::string> sanitizeHtmlWithinBudget(std::string_view html, const SanitizePolicy& policy);

}  // namespace vt::markdown

#pragma once
// The site's sanitising policies: the user-generated-content policy, and two widened a little.
#include "platform/markdown/sanitize_policy.h"

namespace vt::markdown {

// Member-written HTML: the common policy as it is.
const SanitizePolicy& userHtmlPolicy();
// Rendered Markdown: the class names of diagrams and table boxes.
const SanitizePolicy& itemDetailPolicy();
// Administrator-written pages: ids, classes and ARIA roles for layout.
const SanitizePolicy& publicPagePolicy();

}  // namespace vt::markdown

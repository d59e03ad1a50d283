#pragma once
// The site's two sanitising policies, both the user-generated-content policy widened a little.
#include "platform/markdown/sanitize_policy.h"

namespace vt::markdown {

// Rendered Markdown: the class names of diagrams and table boxes.
const SanitizePolicy& itemDetailPolicy();
// Administrator-written pages: ids, classes and ARIA roles for layout.
const SanitizePolicy& publicPagePolicy();

}  // namespace vt::markdown

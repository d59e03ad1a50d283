#pragma once
// GitHub-flavoured Markdown to HTML through cmark-gfm: hard line breaks, raw HTML never passed
// through (the library writes it as a comment).
#include <optional>
#include <string>
#include <string_view>

namespace vt::markdown {

// The renderer's output for a Markdown document, or nothing when it fails, nests absurdly deep or
// would cost more than the render budget (render_budget.h) or its work budget (work_budget.h).
// Any number of threads may render at once.
std::optional<std::string> renderCommonMark(std::string_view markdown);

// Whether parses run at the same time, rather than one after another (which they only do when the
// library's per-process character table cannot be kept still; see commonmark.cpp).
bool commonMarkParsesRunTogether();

}  // namespace vt::markdown

#pragma once
// GitHub-flavoured Markdown to HTML through cmark-gfm: hard line breaks, raw HTML never passed
// through (the library writes it as a comment).
#include <optional>
#include <string>
#include <string_view>

namespace vt::markdown {

// The renderer's output for a Markdown document, or nothing when it fails, nests absurdly deep or
// would cost more than the render budget (render_budget.h).
std::optional<std::string> renderCommonMark(std::string_view markdown);

}  // namespace vt::markdown

#pragma once
// The public pages the footer can link: the five built-in pages and the administrator's custom
// pages. The custom page list belongs to the site-pages screens, which register its source.
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::core {

// The built-in pages, in the order every page list starts with.
inline constexpr std::array<std::string_view, 5> kBuiltinPublicPageStems{"help", "terms", "privacy", "contact",
                                                                         "about"};
// Exact match, no trimming.
bool isBuiltinPublicPageStem(std::string_view stem);

struct CustomPublicPage {
  std::string stem;   // lower case
  std::string label;  // may be blank
};

// The custom pages in their list's order; without a source there are none.
using CustomPublicPagesSource = std::function<std::vector<CustomPublicPage>()>;
void SetCustomPublicPagesSource(CustomPublicPagesSource source);

// "help", "terms", "privacy", "contact", "about", then the custom pages.
std::vector<std::string> AllEditablePublicPageStems();
bool IsCustomPublicPageStem(std::string_view stem);
bool IsPublicPageOverlayStem(std::string_view stem);
// The custom page's trimmed label, its stem when the label is blank, empty text for no page.
std::string CustomPublicPageLabel(std::string_view stem);
// "/" and the stem for a public page; "/" otherwise.
std::string PublicPagePath(std::string_view stem);

}  // namespace vt::core

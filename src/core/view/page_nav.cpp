/*
 * Builds a list page's pager in two steps: browsePaginationPages picks the numbers and gaps, then
 * browseBuildPageNav turns each into a Map, with its link made by pathWithQuery.
 */
#include "core/view/page_nav.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace vt::core {

namespace {

constexpr int64_t kShowAllUpTo = 10;
constexpr int64_t kWindow = 5;

}  // namespace

std::string pathWithQuery(std::string_view path, const http::Values& values) {
  std::string encoded = values.encode();
  std::string out(path);
  if (!encoded.empty()) out += "?" + encoded;
  return out;
}

// Up to 10 pages are all listed; beyond that, the first, the last and 5 on either side of current.
// Page 20 of 50 gives 1, gap, 15 to 25, gap, 50.
std::vector<int64_t> browsePaginationPages(int64_t current, int64_t pages) {
  std::vector<int64_t> out;
  if (pages < 1) return out;
  if (pages <= kShowAllUpTo) {
    for (int64_t p = 1; p <= pages; ++p) out.push_back(p);
    return out;
  }
  // A current page far outside the range shows no window; clamping keeps the arithmetic safe.
  int64_t top = pages > INT64_MAX - kWindow - 1 ? pages : pages + kWindow + 1;
  int64_t c = std::clamp<int64_t>(current, -kWindow, top);
  // The window stays within 2 and pages - 1, because 1 and the last page are added separately and
  // would otherwise appear twice.
  int64_t low = std::max<int64_t>(2, c - kWindow);
  int64_t high = std::min<int64_t>(pages - 1, c + kWindow);
  std::vector<int64_t> shown{1};
  for (int64_t p = low; p <= high; ++p) shown.push_back(p);
  shown.push_back(pages);

  out.push_back(shown.front());
  for (size_t i = 1; i < shown.size(); ++i) {
    int64_t a = shown[i - 1], b = shown[i];
    // A hole of one page shows that page, as a gap would save no room: at page 8 of 50 the window
    // starts at 3, so 2 is filled in.
    if (b - a == 2) {
      out.push_back(a + 1);
    } else if (b - a > 2) {
      out.push_back(kPagerGap);
    }
    out.push_back(b);
  }
  return out;
}

List browseBuildPageNav(std::string_view path, const http::Values& values, int64_t current, int64_t pages) {
  List entries;
  if (pages < 2) return entries;
  http::Values base = values;
  base.remove("page");
  for (int64_t p : browsePaginationPages(current, pages)) {
    if (p == kPagerGap) {
      entries.push_back(Map{{"gap", true}});
      continue;
    }
    http::Values linkValues = base;
    if (p > 1) linkValues.add("page", std::to_string(p));
    entries.push_back(
        Map{{"gap", false}, {"page", p}, {"url", pathWithQuery(path, linkValues)}, {"current", p == current}});
  }
  return entries;
}

}  // namespace vt::core

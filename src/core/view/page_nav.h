#pragma once
// The numbered pager of list pages and the links it is made of.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/value.h"
#include "platform/http/request.h"

namespace vt::core {

inline constexpr int64_t kPagerGap = -1;

// The path followed by "?" and the encoded values, or the path alone when no value is left.
std::string pathWithQuery(std::string_view path, const http::Values& values);

// Page numbers to show in ascending order, kPagerGap where two or more pages are left out.
std::vector<int64_t> browsePaginationPages(int64_t current, int64_t pages);

// Pager entries (maps of gap, page, url, current); empty with fewer than 2 pages. Page 1 is
// addressed without a `page` value; every other query value is kept.
List browseBuildPageNav(std::string_view path, const http::Values& values, int64_t current, int64_t pages);

}  // namespace vt::core

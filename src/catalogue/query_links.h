#pragma once
// Addresses of list pages built from the current request's query values, so that every link
// keeps the visitor's other choices. Values are form-encoded with keys in ascending byte order.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/http/request.h"

namespace vt::catalogue {

// The values the browse page's links carry: only the keys the page reads (never `page`), each
// single-valued key once, the category keys a bounded number of times, every value cut to a
// bounded length, so that a request full of junk cannot multiply into every link.
http::Values browseLinkValues(const http::Values& query);

// A copy of the values without `page` and the given keys.
std::string browseClearKeys(std::string_view path, const http::Values& values,
                            std::initializer_list<std::string_view> keys);
// Any chosen categories replaced by this one slug; `page` dropped.
std::string browseWithSingleCat(std::string_view path, const http::Values& values, std::string_view slug);
// The key set to the one value; `page` dropped.
std::string browseWithQueryKey(std::string_view path, const http::Values& values, std::string_view key,
                               std::string_view value);
// `type` set for item type 1 or 2 and removed otherwise; `page` dropped. The "?" always stands.
std::string browseWithItemType(std::string_view path, const http::Values& values, int64_t itemType);

// "/source?" followed by the key and the trimmed value escaped as a query component; empty for
// a blank value.
std::string browseFilterQueryLink(std::string_view key, std::string_view value);

}  // namespace vt::catalogue

#pragma once
// The previous and next links of a back-office desk list (tickets, source inquiries).
#include <cstdint>
#include <string_view>

#include "platform/base/value.h"
#include "platform/http/request.h"

namespace vt::helpdesk {

// Sets the page data's PrevURL and NextURL (empty where there is no such page); the links keep
// the list's filters.
void putDeskPagerLinks(Map& data, std::string_view path, const http::Values& filters, int64_t page, int64_t totalPages);

}  // namespace vt::helpdesk

#pragma once
// The pager of a back-office desk list (tickets, source inquiries).
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/value.h"
#include "platform/http/request.h"

namespace vt::helpdesk {

struct DeskPager {
  int64_t page = 1;
  int64_t total = 0;  // rows in all
  int64_t pageSize = 0;
  int64_t totalPages = 1;  // at least 1, even for no rows
  std::string prevURL;     // empty on the first page
  std::string nextURL;     // empty on the last page
};

// The pager of the list's page; the links keep the list's filters.
DeskPager deskPager(std::string_view path, const http::Values& filters, int64_t page, int64_t total, int64_t pageSize);

// Total, Page, PageSize, TotalPages, PrevURL and NextURL.
void putDeskPager(Map& data, const DeskPager& pager);

}  // namespace vt::helpdesk

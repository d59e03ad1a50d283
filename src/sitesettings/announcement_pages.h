#pragma once
// The public announcement page /announcements: the list of published announcements page by
// page, or one of them with ?id=.
#include <cstdint>
#include <string>
#include <vector>

#include "core/announcements/announcement_records.h"
#include "core/route/route_context.h"
#include "platform/base/value.h"
#include "platform/http/handler.h"

namespace vt::sitesettings {

inline constexpr int kAnnouncementsPerPage = 25;

// "—" for 0 or less, else local "2024-03-05 14:07".
std::string formatAnnounceTime(int64_t unix);
// A trimmed decimal integer, or 0.
int64_t parseAnnouncementID(std::string_view text);

// One page of the public list.
struct AnnouncementListView {
  std::vector<core::AnnouncementSummary> items;
  int64_t page = 1;
  bool paged = true;       // with the previous and next links (not under a missing announcement's notice)
  int64_t total = 0;       // published announcements in all
  std::string flashError;  // empty for none
};

// The list's data: the previous page and the next one as 0 where there is none.
Map announcementListData(const AnnouncementListView& view);

void HandlePublicAnnouncements(http::Request& req, http::Response& res, const core::RouteContext& ctx);

}  // namespace vt::sitesettings

#pragma once
// The public announcement page /announcements: the list of published announcements page by
// page, or one of them with ?id=.
#include <cstdint>
#include <string>

#include "platform/http/handler.h"

namespace vt::sitesettings {

inline constexpr int kAnnouncementsPerPage = 25;

// "—" for 0 or less, else local "2024-03-05 14:07".
std::string formatAnnounceTime(int64_t unix);
// A trimmed decimal integer, or 0.
int64_t parseAnnouncementID(std::string_view text);

void HandlePublicAnnouncements(http::Request& req, http::Response& res);

}  // namespace vt::sitesettings

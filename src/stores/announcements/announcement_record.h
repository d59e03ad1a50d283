#pragma once
// A row of vt_announcements, and the codes of its status column.
#include <cstdint>
#include <string>

namespace vt::stores {

enum class AnnouncementStatus : int64_t { Draft = 0, Published = 1 };

// What the back office writes of an announcement.
struct AnnouncementFields {
  bool showInNav = false;
  std::string navTextColor;
  int64_t sortOrder = 0;
  AnnouncementStatus status = AnnouncementStatus::Draft;
  std::string title;
  std::string body;
  int64_t publishedAt = 0;
};

// As stored (texts untrimmed). The list reads for the navigation bar and the public pages leave
// the body out.
struct AnnouncementRecord {
  int64_t id = 0;
  AnnouncementFields fields;
  int64_t createdAt = 0;
  int64_t updatedAt = 0;
  int64_t createdBy = 0;
};

}  // namespace vt::stores

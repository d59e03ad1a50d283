#pragma once
// Site announcements as handed to the navigation bar, the public pages and the back office.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vt::core {

struct AnnouncementSummary {
  int64_t ID = 0;
  std::string Title;
  int64_t PublishedAt = 0;
  bool ShowInNav = false;
  int64_t SortOrder = 0;
  std::string NavTextColor;

  bool operator==(const AnnouncementSummary&) const = default;
};

struct AnnouncementDetail {
  int64_t ID = 0;
  std::string Title;
  std::string Body;  // sanitised HTML
  int64_t PublishedAt = 0;

  bool operator==(const AnnouncementDetail&) const = default;
};

struct AnnouncementAdminRow {
  int64_t ID = 0;
  bool ShowInNav = false;
  std::string NavTextColor;
  int64_t SortOrder = 0;
  int64_t Status = 0;  // 0 draft, 1 published
  std::string Title;
  std::string Body;  // as stored
  int64_t PublishedAt = 0;
  int64_t CreatedAt = 0;
  int64_t UpdatedAt = 0;
  int64_t CreatedBy = 0;

  bool operator==(const AnnouncementAdminRow&) const = default;
};

template <class Row>
struct AnnouncementPage {
  std::vector<Row> items;
  int64_t total = 0;
};

// "#" and 3 or 6 hexadecimal digits, lower-cased; anything else gives empty text.
std::string NormalizeNavTextColor(std::string_view text);

}  // namespace vt::core

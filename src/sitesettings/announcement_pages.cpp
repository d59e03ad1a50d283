#include "sitesettings/announcement_pages.h"

#include <charconv>
#include <ctime>

#include "core/announcements/announcement_store.h"
#include "core/i18n/translate.h"
#include "core/view/page_data.h"
#include "core/view/render.h"
#include "platform/base/utf8.h"
#include "services/announcements/announcement_content.h"

namespace vt::sitesettings {

namespace {

List mapPublicAnnounceList(const std::vector<AnnouncementSummary>& items) {
  List rows;
  for (const AnnouncementSummary& a : items) {
    rows.emplace_back(Map{{"ID", a.ID}, {"Title", a.Title}, {"PublishedAtDisplay", formatAnnounceTime(a.PublishedAt)}});
  }
  return rows;
}

void renderList(http::Response& res, const http::Request& req, Map data) {
  const std::string title = T("announcements.page_title");
  TemplateData page = baseTemplateData(req, title, "announcements", std::move(data));
  page["Description"] = title;
  renderHTML(res, "public/announcements_list.html", page);
}

}  // namespace

std::string formatAnnounceTime(int64_t unix) {
  if (unix <= 0) return "—";
  const std::time_t t = static_cast<std::time_t>(unix);
  std::tm local{};
  localtime_r(&t, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &local);
  return buf;
}

int64_t parseAnnouncementID(std::string_view text) {
  text = utf8::trimSpace(text);
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() ? value : 0;
}

void HandlePublicAnnouncements(http::Request& req, http::Response& res) {
  const int64_t id = parseAnnouncementID(req.query().get("id"));
  if (id > 0) {
    if (auto detail = GetAnnouncementPublic(id)) {
      Map data{{"AnnouncementDetail", Map{{"ID", detail->ID},
                                          {"Title", detail->Title},
                                          {"BodyHTML", TrustedHtml{detail->Body}},
                                          {"PublishedAtDisplay", formatAnnounceTime(detail->PublishedAt)}}}};
      TemplateData page = baseTemplateData(req, detail->Title, "announcements", std::move(data));
      page["Description"] = detail->Title;
      return renderHTML(res, "public/announcement_detail.html", page);
    }
    auto first = ListAnnouncementsPublic(1, kAnnouncementsPerPage);
    return renderList(res, req,
                      Map{{"FlashError", T("announcements.not_found")},
                          {"AnnouncementList", first ? mapPublicAnnounceList(first->items) : List{}},
                          {"AnnouncementPage", 1}});
  }

  int64_t page = parseAnnouncementID(req.query().get("page"));
  if (page < 1 || page > INT32_MAX) page = 1;
  Map data{{"AnnouncementPage", page}, {"AnnouncementPrevPage", page >= 2 ? page - 1 : 0}};
  auto list = ListAnnouncementsPublic(static_cast<int>(page), kAnnouncementsPerPage);
  if (list) {
    data["AnnouncementList"] = mapPublicAnnounceList(list->items);
    data["AnnouncementNextPage"] = page * kAnnouncementsPerPage < list->total ? page + 1 : 0;
  } else {
    data["AnnouncementList"] = List{};
    data["AnnouncementNextPage"] = 0;
    data["FlashError"] = list.error().message;
  }
  renderList(res, req, std::move(data));
}

}  // namespace vt::sitesettings

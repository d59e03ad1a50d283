/*
 * Serves the public announcements from one address, as a single announcement when the query
 * carries a positive id and otherwise as a page of the list. Numbers from the query are parsed
 * leniently, so unusable input leads to the list or its first page instead of an error. An
 * announcement the store refuses to show leads to the first page with a notice, while other store
 * errors go to the error reply.
 */
#include "sitesettings/announcement_pages.h"

#include <charconv>
#include <ctime>

#include "core/announcements/announcement_store.h"
#include "core/i18n/translate.h"
#include "core/view/error_reply.h"
#include "core/view/page_data.h"
#include "core/view/render.h"
#include "core/view/view_values.h"
#include "platform/base/utf8.h"
#include "services/announcements/announcement_content.h"

namespace vt::sitesettings {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

void renderList(const http::Request& req, http::Response& res, const AnnouncementListView& view) {
  const std::string title = T("announcements.page_title");
  TemplateData page = baseTemplateData(req, title, "announcements", announcementListData(view));
  page["Description"] = title;
  renderHTML(req, res, "public/announcements_list.html", page);
}

void renderDetail(const http::Request& req, http::Response& res, const AnnouncementDetail& detail) {
  Map data{{"AnnouncementDetail", Map{{"ID", detail.ID},
                                      {"Title", detail.Title},
                                      {"BodyHTML", TrustedHtml{detail.Body}},
                                      {"PublishedAtDisplay", formatAnnounceTime(detail.PublishedAt)}}}};
  TemplateData page = baseTemplateData(req, detail.Title, "announcements", std::move(data));
  page["Description"] = detail.Title;
  renderHTML(req, res, "public/announcement_detail.html", page);
}

}  // namespace

std::string formatAnnounceTime(int64_t unix) {
  if (unix <= 0) return "—";
  const std::time_t t = static_cast<std::time_t>(unix);
  std::tm local{};
  // Uses the server's time zone, and the reentrant call fills a local struct instead of one shared
  // between threads.
  localtime_r(&t, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &local);
  return buf;
}

int64_t parseAnnouncementID(std::string_view text) {
  text = utf8::trimSpace(text);
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Trailing characters, empty text and overflow all give 0, so "12abc" is 0 and not 12. A
  // negative number is returned as it is, and callers must check the range.
  return ec == std::errc() && end == text.data() + text.size() ? value : 0;
}

Map announcementListData(const AnnouncementListView& view) {
  Map data{{"AnnouncementPage", view.page},
           {"AnnouncementList", listOf(view.items, [](const AnnouncementSummary& a) -> Value {
              return Map{{"ID", a.ID}, {"Title", a.Title}, {"PublishedAtDisplay", formatAnnounceTime(a.PublishedAt)}};
            })}};
  // Without paging both keys are left out altogether instead of being set to 0.
  if (view.paged) {
    data["AnnouncementPrevPage"] = view.page >= 2 ? view.page - 1 : 0;
    // With 25 per page, page 2 of 51 announcements has a next page since 50 is below 51; with 50
    // in all it has none.
    data["AnnouncementNextPage"] = view.page * kAnnouncementsPerPage < view.total ? view.page + 1 : 0;
  }
  if (!view.flashError.empty()) data["FlashError"] = view.flashError;
  return data;
}

void HandlePublicAnnouncements(http::Request& req, http::Response& res, const RouteContext& ctx) {
  SqlRunner& db = ctx.db();
  const int64_t id = parseAnnouncementID(req.query().get("id"));
  if (id > 0) {
    auto detail = GetAnnouncementPublic(db, id);
    if (detail) return renderDetail(req, res, *detail);
    // Only a refusal falls through to the list with the notice; a failed query must not look like
    // a missing announcement.
    if (!isRefusal(detail.error())) return respondError(req, res, detail.error());
    auto first = ListAnnouncementsPublic(db, 1, kAnnouncementsPerPage);
    if (!first) return respondError(req, res, first.error());
    return renderList(req, res,
                      {.items = std::move(first->items), .paged = false, .flashError = T("announcements.not_found")});
  }

  int64_t page = parseAnnouncementID(req.query().get("page"));
  // The upper bound keeps the cast to int below from changing the number.
  if (page < 1 || page > INT32_MAX) page = 1;
  auto list = ListAnnouncementsPublic(db, static_cast<int>(page), kAnnouncementsPerPage);
  if (!list) return respondError(req, res, list.error());
  renderList(req, res, {.items = std::move(list->items), .page = page, .total = list->total});
}

}  // namespace vt::sitesettings

/*
 * Serves the announcement admin page and the form posts that save or delete an announcement. A
 * page view reads the list, plus one row for the form when the query names it, and renders both. A
 * post goes through runAction, whose result is either a word for the success notice or an error.
 * After a plain post the word travels in the redirect's query and the next page view turns it into
 * text, while an AJAX post gets the text at once as JSON. Refusals are shown to the administrator
 * as messages; other errors go to respondError.
 */
#include "sitesettings/announcements_screen.h"

#include "core/announcements/announcement_store.h"
#include "core/i18n/translate.h"
#include "core/view/error_reply.h"
#include "core/view/page_data.h"
#include "core/view/render.h"
#include "core/view/view_values.h"
#include "core/web/json_reply.h"
#include "core/web/request_helpers.h"
#include "platform/base/utf8.h"
#include "services/announcements/announcement_content.h"
#include "sitesettings/announcement_pages.h"

namespace vt::sitesettings {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

// showScreen asks for page 1 only, so this is the number of announcements it requests.
constexpr int kAdminListSize = 200;

// The notice of the "ok" value a redirect carries; none for any other value.
std::string noticeFor(std::string_view ok) {
  // The word comes from the query string, so only the three that runAction produces may become
  // part of a translation key; "ok=foo" gives no notice.
  if (ok != "created" && ok != "updated" && ok != "deleted") return "";
  return T("admin.announcements.notice_" + std::string(ok));
}

// The text in ok counts only when status holds no error: a failed delete still carries "deleted"
// here.
struct ActionResult {
  Status status;
  std::string ok;  // the notice's key on success
};

ActionResult runAction(const http::Request& req, const SessionUser& admin, SqlRunner& db) {
  const http::Values& form = req.form();
  const std::string action = utf8::trimmedCopy(form.get("action"));
  const int64_t id = parseAnnouncementID(form.get("id"));
  if (action == "save") {
    // parseAnnouncementID also serves as the number parser for sort_order and status. The
    // arguments are positional, so their order must follow the service's signature.
    auto saved = SaveAnnouncementAdmin(
        db, id, admin.ID, form.get("show_in_nav") == "1", utf8::trimmedCopy(form.get("nav_text_color")),
        parseAnnouncementID(form.get("sort_order")), parseAnnouncementID(form.get("status")),
        utf8::trimmedCopy(form.get("title")), utf8::trimmedCopy(form.get("body")));
    if (!saved) return {std::unexpected(saved.error()), ""};
    // The posted id picks the word: 0 reports "created", 7 reports "updated".
    return {{}, id < 1 ? "created" : "updated"};
  }
  if (action == "delete") return {DeleteAnnouncementAdmin(db, id), "deleted"};
  return {failInvalid(T("admin.announcements.unknown_action")), ""};
}

// Only status 1 is labelled published; any other value reads as draft.
Value adminRowValue(const AnnouncementAdminRow& a) {
  return Map{
      {"ID", a.ID},
      {"Title", a.Title},
      {"Body", a.Body},
      {"Status", a.Status},
      {"StatusLabel", T(a.Status == 1 ? "admin.announcements.status_published" : "admin.announcements.status_draft")},
      {"ShowInNav", a.ShowInNav},
      {"NavTextColor", a.NavTextColor},
      {"SortOrder", a.SortOrder},
      {"PublishedAtDisplay", formatAnnounceTime(a.PublishedAt)},
      {"UpdatedAtDisplay", formatAnnounceTime(a.UpdatedAt)}};
}

// Carries raw values without labels or formatted times, since these fill inputs. A
// default-constructed row gives the form for a new announcement.
Map editFormValue(const AnnouncementAdminRow& a) {
  return Map{{"ID", a.ID},
             {"Title", a.Title},
             {"Body", a.Body},
             {"Status", a.Status},
             {"ShowInNav", a.ShowInNav},
             {"NavTextColor", a.NavTextColor},
             {"SortOrder", a.SortOrder}};
}

struct AnnouncementsScreenView {
  std::vector<AnnouncementAdminRow> rows;
  AnnouncementAdminRow edit;  // blank for a new one
  std::string notice, error;
};

Map announcementsScreenData(const AnnouncementsScreenView& view) {
  return Map{{"Active", "announcements"},
             {"FlashNotice", view.notice},
             {"FlashError", view.error},
             {"AnnouncementRows", listOf(view.rows, adminRowValue)},
             {"AnnouncementEdit", editFormValue(view.edit)}};
}

// Shared by the page view and by a refused plain post. The form is filled from the stored row that
// ?edit names, not from posted fields.
void showScreen(const http::Request& req, http::Response& res, SqlRunner& db, std::string notice, std::string error) {
  auto list = ListAnnouncementsAdmin(db, 1, kAdminListSize);
  if (!list) return respondError(req, res, list.error());
  AnnouncementsScreenView view{.rows = std::move(list->items), .notice = std::move(notice), .error = std::move(error)};
  // A row deleted meanwhile leaves the form blank for a new one; a failed read is answered.
  if (const int64_t editID = parseAnnouncementID(req.query().get("edit")); editID > 0) {
    auto found = GetAnnouncementAdmin(db, editID);
    if (found) {
      view.edit = std::move(*found);
    } else if (!isRefusal(found.error())) {
      return respondError(req, res, found.error());
    }
  }
  renderHTML(req, res, "admin/announcements.html",
             baseTemplateData(req, T("admin.announcements.title"), "admin", announcementsScreenData(view)));
}

}  // namespace

void adminAnnouncements(http::Request& req, http::Response& res, const MemberContext& ctx) {
  showScreen(req, res, ctx.db(), noticeFor(utf8::trimmedCopy(req.query().get("ok"))), "");
}

void adminAnnouncementActions(http::Request& req, http::Response& res, const MemberContext& ctx) {
  SqlRunner& db = ctx.db();
  const bool ajax = adminIsAjax(req);
  ActionResult result = runAction(req, ctx.user(), db);
  // Both success answers draw on the same word, so the AJAX text and the notice after the redirect
  // agree.
  if (result.status) {
    if (ajax) return jsonMsg(res, 200, true, noticeFor(result.ok));
    // A 303 makes the browser fetch the page with GET, so a reload does not post again. The word
    // is one of three fixed ones and needs no escaping.
    return res.redirect(req, "/admin/announcements?ok=" + result.ok, 303);
  }
  const Error& error = result.status.error();
  if (!isRefusal(error)) return respondError(req, res, error);
  // A refusal is told apart by the false flag in the JSON, as the HTTP status stays 200.
  if (ajax) return jsonMsg(res, 200, false, error.message);
  showScreen(req, res, db, "", error.message);
}

}  // namespace vt::sitesettings

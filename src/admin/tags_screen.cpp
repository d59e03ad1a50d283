/*
 * Serves the tag list page and dispatches its posted actions. The list path turns the query string
 * into a search pattern and an optional status, reads the tags, and shapes them for the template
 * through tagsScreenData and tagView. The action path picks a function by the "_action" field, and
 * its TagOutcome decides the reply: a success is logged and answered with its message, a refusal
 * of the input gets a 400 with its own text, and other errors go to respondError.
 */
#include "admin/tags_screen.h"

#include <optional>
#include <string>

#include "admin/admin_reply.h"
#include "admin/tag_actions.h"
#include "core/i18n/translate.h"
#include "core/view/error_reply.h"
#include "core/view/page_data.h"
#include "core/view/render.h"
#include "core/view/view_values.h"
#include "db/convert.h"
#include "platform/base/utf8.h"
#include "platform/http/escape.h"
#include "services/admin/admin_action_log.h"
#include "services/tags/tag_views.h"
#include "stores/sql_text.h"
#include "stores/tags/tag_lists.h"

namespace vt::admin {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;
using namespace vt::stores;

namespace {

constexpr std::string_view kTagsPath = "/admin/tags";

struct StatusLook {
  const char* label;
  const char* css;
};

// A status other than 0 or 2 takes the enabled look, so each row gets a label and a badge.
StatusLook statusLook(int64_t status) {
  if (status == 0) return {"handlers.admin_tags.status_disabled", "bg-secondary"};
  if (status == 2) return {"handlers.admin_tags.status_pending", "bg-warning text-dark"};
  return {"handlers.admin_tags.status_enabled", "bg-success"};
}

// The label is already settled when the map is built, so the template needs no fallback of its
// own. The key is escaped in the two query-string links.
Value tagView(const stores::TagEntry& tag) {
  const std::string key(utf8::trimmedCopy(tag.key));
  std::string label(utf8::trimmedCopy(tag.name));
  if (label.empty()) label = key;
  const int64_t status = static_cast<int64_t>(tag.status);
  const StatusLook look = statusLook(status);
  return Map{{"ID", tag.id},
             {"Key", key},
             {"Label", label},
             {"Status", status},
             {"StatusLabel", T(look.label)},
             {"StatusClass", std::string(look.css)},
             {"SortOrder", tag.sortOrder},
             {"ItemCount", tag.itemCount},
             {"ArticleCount", tag.articleCount},
             {"BrowseURL", tagHubPath(key)},
             {"ArticlesURL", "/articles?tag=" + http::queryEscape(key)},
             {"SourceURL", "/source?tag=" + http::queryEscape(key)}};
}

void listTags(const http::Request& req, http::Response& res, Database& db) {
  const std::string q(utf8::trimmedCopy(req.query().get("q")));
  const std::string st(utf8::trimmedCopy(req.query().get("st")));
  std::optional<stores::TagStatus> status;
  // Only the exact texts "0", "1" and "2" filter. Something like "01" or "x" leaves the status
  // unset and lists tags of all statuses, though the text is still echoed back as StatusFilter.
  if (st == "0" || st == "1" || st == "2") status = static_cast<stores::TagStatus>(parseInt64Clamped(st));
  auto tags = stores::listTagsForAdmin(db, q.empty() ? std::string() : "%" + browseEscapeLike(q) + "%", status,
                                       static_cast<int64_t>(kAdminTagListMax));
  // A failed read goes to /admin with a flash message; redirecting to the list itself would only
  // run the same query again.
  if (!tags) return res.redirect(req, withFlash("/admin", T("handlers.admin_tags.query_fail")), 302);
  const TagsScreenView view{.tags = std::move(*tags), .query = q, .statusFilter = st};
  renderHTML(req, res, "admin/tags_list.html",
             baseTemplateData(req, T("admin.tags.title"), "admin", adminScreenData(req, "tags", tagsScreenData(view))));
}

TagOutcome runAction(Database& db, const std::string& action, const http::Values& form) {
  if (action == "create_tag") return tagsActionCreate(db, form);
  if (action == "save_tag") return tagsActionSave(db, form);
  // Approving a pending tag is the same write as enabling one: both set status 1.
  if (action == "enable_tag" || action == "approve_tag") return tagsActionSetStatus(db, form, 1);
  if (action == "disable_tag") return tagsActionSetStatus(db, form, 0);
  if (action == "merge_tag") return tagsActionMerge(db, form);
  if (action == "delete_tag") return tagsActionDelete(db, form);
  if (action == "attach_item") return tagsActionAttachItem(db, form);
  if (action == "attach_article") return tagsActionAttachArticle(db, form);
  if (action == "refresh_count") return tagsActionRefresh(db, form);
  return tagRefusal("bad_action");
}

}  // namespace

// Both counts come from the rows in the view, not from the table, so with a list cut at
// kAdminTagListMax, Total stops at 500 and PendingCount misses the tags left out.
Map tagsScreenData(const TagsScreenView& view) {
  int64_t pending = 0;
  for (const stores::TagEntry& tag : view.tags) {
    if (tag.status == stores::TagStatus::Pending) ++pending;
  }
  return Map{{"Rows", listOf(view.tags, tagView)},
             {"Query", view.query},
             {"StatusFilter", view.statusFilter},
             {"Total", static_cast<int64_t>(view.tags.size())},
             {"PendingCount", pending}};
}

void adminTags(http::Request& req, http::Response& res, const MemberContext& ctx) { listTags(req, res, ctx.db()); }

void adminTagActions(http::Request& req, http::Response& res, const MemberContext& ctx) {
  const std::string action(utf8::trimmedCopy(req.form().get("_action")));
  const TagOutcome outcome = runAction(ctx.db(), action, req.form());
  if (!outcome) {
    // Only InvalidInput carries a message meant for the form; the other kinds take the general
    // error reply and write no admin log entry.
    if (outcome.error().kind != ErrorKind::InvalidInput) return respondError(req, res, outcome.error());
    return adminActionReply(req, res, 400, outcome.error().message, kTagsPath);
  }
  // Reached only after success, and runAction refuses unknown names, so the logged action is one
  // of those it lists, such as "tags.merge_tag".
  writeAdminLog(ctx, req, "tags." + action, "tags", *outcome);
  adminActionReply(req, res, 200, *outcome, kTagsPath);
}

}  // namespace vt::admin

/*
 * Handles the editor's requests: showing the form, saving it, and answering a save that came over
 * its rate window. Showing and saving first check the group's right, then take the article's id
 * from the query, and pass the context's database, configuration and outside-call places on to the
 * code that builds or saves the form. The status check made before showing does not bind a later
 * save, which checks the status again under a lock.
 */
#include "articleeditor/article_submit_page.h"

#include "articleeditor/article_access.h"
#include "articleeditor/article_form_data.h"
#include "articleeditor/article_save.h"
#include "core/i18n/translate.h"
#include "core/refs/public_ref.h"
#include "core/route/route_context.h"
#include "core/view/error_reply.h"
#include "core/view/page_data.h"
#include "core/view/render.h"
#include "db/database.h"
#include "platform/base/utf8.h"
#include "services/permissions/group_permissions.h"
#include "services/records/article_records.h"
#include "services/site_work/site_work.h"
#include "stores/articles/article_reads.h"

namespace vt::articleeditor {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

// The member's group may submit articles; when not, the page's 403 (a failed lookup: the error).
bool admitWriter(http::Request& req, http::Response& res, const MemberContext& ctx) {
  // Asks the same question as admitArticleRight but refuses with an error page instead of JSON, so
  // the two are not interchangeable.
  auto holds = groupHoldsRight(ctx.db(), ctx.user().GroupID, kPermArticleSubmit);
  if (!holds)
    respondError(req, res, holds.error());
  else if (!*holds)
    res.error(403, T("error_invalid_request"));
  // False means that a reply has already been written, so the handler must return at once.
  return holds && *holds;
}

// Saves read the id from the query too, not from the posted form. An id that is not above 0 means
// a new article.
int64_t requestedArticleID(const http::Request& req, const RouteContext& ctx) {
  return parsePathSegment(RefKind::Article, utf8::trimmedCopy(req.query().get("id")), ctx.refSecret()).id;
}

}  // namespace

void HandleUserArticleSubmit(http::Request& req, http::Response& res, const MemberContext& ctx) {
  if (!admitWriter(req, res, ctx)) return;
  const SessionUser& user = ctx.user();
  Database& db = ctx.db();
  const int64_t articleID = requestedArticleID(req, ctx);
  if (articleID > 0) {
    auto status = stores::readAuthorArticleStatus(db, articleID, user.ID);
    if (!status) return respondError(req, res, status.error());
    // Without this redirect the builder would return a page with no prefill, and the author would
    // see an empty form for an article that cannot be edited.
    if (!*status || !articleEditableByAuthor(**status)) return res.redirect(req, "/user/articles", 302);
  }
  // The "err" value from the query becomes the page's error code, trimmed once more by the
  // builder.
  auto page = buildArticleSubmitPage(&ctx.config(), user, db, ctx.work().places(), articleID,
                                     utf8::trimmedCopy(req.query().get("err")));
  if (!page) return respondError(req, res, page.error());
  renderHTML(req, res, kArticleFormTemplate,
             baseTemplateData(req, T("user_article_submit_title"), "user", articleSubmitPageData(*page)));
}

void HandleUserArticleSave(http::Request& req, http::Response& res, const MemberContext& ctx) {
  if (!admitWriter(req, res, ctx)) return;
  articleSubmitPost(req, res, ctx.user(), ctx.db(), ctx.work().places(), &ctx.config(), requestedArticleID(req, ctx));
}

// Takes a RouteContext, whose viewer is a pointer that may be null, unlike the MemberContext of
// the other two handlers; it is dereferenced only after the check.
void HandleUserArticleSaveOverWindow(http::Request& req, http::Response& res, const RouteContext& ctx,
                                     const Error& refusal) {
  // The route is a member's: someone is signed in.
  if (!ctx.viewer()) return respondError(req, res, refusal);
  articleSaveRefusedOverWindow(req, res, *ctx.viewer(), ctx.db(), ctx.work().places(), &ctx.config(),
                               requestedArticleID(req, ctx), refusal);
}

}  // namespace vt::articleeditor

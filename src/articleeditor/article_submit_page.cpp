#include "articleeditor/article_submit_page.h"

#include "articleeditor/article_access.h"
#include "articleeditor/article_form_data.h"
#include "articleeditor/article_save.h"
#include "db/database.h"
#include "core/i18n/translate.h"
#include "core/refs/public_ref.h"
#include "core/session/request_context.h"
#include "core/view/page_data.h"
#include "core/view/render.h"
#include "platform/base/utf8.h"
#include "services/permissions/group_permissions.h"
#include "services/records/article_records.h"
#include "stores/articles/article_reads.h"

namespace vt::articleeditor {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

void showArticleSubmitForm(http::Request& req, http::Response& res, const SessionUser& user, Database& db,
                           const Config* config, int64_t articleID) {
  if (articleID > 0) {
    auto status = stores::readAuthorArticleStatus(db, articleID, user.ID);
    if (!status) return res.error(500, "db");
    if (!*status || !articleEditableByAuthor(**status)) return res.redirect(req, "/user/articles", 302);
  }
  auto page = buildArticleSubmitPage(config, user, db, articleID, utf8::trimmedCopy(req.query().get("err")));
  if (!page) return res.error(500, "db");
  renderHTML(req, res, kArticleFormTemplate,
             baseTemplateData(req, T("user_article_submit_title"), "user", articleSubmitPageData(*page)));
}

}  // namespace

void HandleUserArticleSubmit(http::Request& req, http::Response& res) {
  const RequestContext* context = requireRequestContext(req, res);
  if (!context) return;
  const std::optional<SessionUser>& user = context->user();
  if (!user) return res.redirect(req, "/login?redirect=/user/article/submit", 302);
  Database* db = context->db().get();
  if (!db) return res.error(500, "db");
  if (!GroupHasPermission(db, user->GroupID, kPermArticleSubmit)) return res.error(403, T("error_invalid_request"));
  const int64_t articleID = parsePathSegment(RefKind::Article, utf8::trimmedCopy(req.query().get("id")), requestRefSecret(req)).id;
  const Config* config = context->config().get();
  if (req.method == "POST") return articleSubmitPost(req, res, *user, *db, config, articleID);
  showArticleSubmitForm(req, res, *user, *db, config, articleID);
}

}  // namespace vt::articleeditor

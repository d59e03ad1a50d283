/*
 * Turns the two article audit view structs into the maps their templates read. The list passes its
 * rows through adminListData and then adds the filters. The detail page puts the article under one
 * key, beside the rendered body, the decision flag and the error text. Nothing here reads the
 * database or the request, so the handlers must fill the views first.
 */
#include "admin/article_audit_views.h"

#include "admin/screen_texts.h"
#include "core/i18n/translate.h"
#include "services/records/article_records.h"

namespace vt::admin {

using namespace vt::services;
using namespace vt::core;

namespace {

// A code outside these three gives an empty text, so an unknown code shows no message and is not
// itself put on the page.
std::string auditErrorText(std::string_view code) {
  if (code == "reason") return articlesText("need_reason");
  if (code == "status") return articlesText("not_pending");
  if (code == "db") return articlesText("db_failed");
  return "";
}

Value auditRowValue(const stores::ArticleEntry& entry) {
  const stores::ArticleRecord& row = entry.article;
  return Map{{"ID", row.id},
             {"Title", row.title},
             {"Author", entry.author},
             {"Status", static_cast<int64_t>(row.status)},
             {"StatusLabel", articleStatusLabel(row.status)},
             {"FormatLabel", articleFormatLabel(row.contentFormat)},
             {"CreatedAt", row.createdAt},
             {"AuditURL", articleAuditPath(row.id)}};
}

}  // namespace

std::string articleAuditPath(int64_t id) { return "/admin/article/audit/" + std::to_string(id); }

Map articleAuditListData(const ArticleAuditListView& view) {
  Map data = adminListData(view.articles, auditRowValue);
  data.insert_or_assign("FilterStatus", view.filterStatus);
  data.insert_or_assign("Query", view.query);
  if (view.decided) data.insert_or_assign("Flash", articlesText("decided"));
  return data;
}

Map articleAuditDetailData(const ArticleAuditDetailView& view) {
  const stores::ArticleRecord& a = view.entry.article;
  Map article{{"ID", a.id},
              {"Title", a.title},
              {"Summary", a.summary},
              {"ContentRaw", a.contentRaw},
              {"ContentHTML", a.contentHtml},
              {"ContentFormat", a.contentFormat},
              {"FormatLabel", articleFormatLabel(a.contentFormat)},
              {"Author", view.entry.author},
              {"UserID", a.userID},
              {"Status", static_cast<int64_t>(a.status)},
              {"StatusLabel", articleStatusLabel(a.status)},
              {"Tags", view.tags},
              {"RejectReason", a.rejectReason},
              {"CreatedAt", a.createdAt},
              {"PublishedAt", a.publishedAt},
              {"AuditedAt", a.auditedAt}};
  // Body is rendered now from the raw content, not taken from the stored ContentHTML.
  // adminApproveArticle calls the same renderer on the same two fields, so the reviewer sees what
  // approval would store, provided the article is not edited in between.
  return Map{{"Article", std::move(article)},
             {"Body", articleRenderContent(a.contentFormat, a.contentRaw)},
             {"CanDecide", a.status == stores::ArticleStatus::Pending},
             {"Error", auditErrorText(view.errorCode)}};
}

}  // namespace vt::admin

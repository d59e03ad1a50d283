/*
 * Moves a pending article to published or rejected and records who did it. Approval spans several
 * tables, so it runs in one transaction and reports a refusal through a captured variable, while
 * rejection is a single conditional update. In both, the log entry comes only after the change has
 * succeeded.
 */
#include "admin/article_decisions.h"

#include <ctime>

#include "db/transaction.h"
#include "platform/base/format.h"
#include "platform/base/unix_time.h"
#include "services/admin/admin_action_log.h"
#include "services/records/article_records.h"
#include "stores/articles/article_moderation.h"
#include "stores/articles/article_reads.h"
#include "stores/tags/tag_registry.h"

namespace vt::admin {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

void logDecision(const http::Request& req, const MemberContext& ctx, std::string_view action, int64_t articleID) {
  writeAdminLog(ctx, req, action, "article", strf("id=%lld", static_cast<long long>(articleID)));
}

}  // namespace

Result<ArticleDecision> adminApproveArticle(const http::Request& req, const MemberContext& ctx, int64_t articleID,
                                            const ArticleAuditServices& services) {
  ArticleDecision decision = ArticleDecision::Decided;
  Status done = withTransaction(ctx.db(), [&](Transaction& tx) -> Status {
    // Set again inside the body, so that a repeated run would not start with a NotPending left by
    // an earlier one.
    decision = ArticleDecision::Decided;
    // Rendered from the row read inside the transaction, so the stored body matches what is published.
    auto article = stores::findArticle(tx, articleID);
    if (!article) return std::unexpected(article.error());
    // A missing article is treated like a decided one. The empty status ends the transaction
    // without an error, and the refusal travels in decision.
    if (!*article || (*article)->status != stores::ArticleStatus::Pending) {
      decision = ArticleDecision::NotPending;
      return {};
    }
    const TrustedHtml html = articleRenderContent((*article)->contentFormat, (*article)->contentRaw);
    auto changed = stores::approvePendingArticle(tx, articleID, html.html, ctx.user().ID, unixNow());
    if (!changed) return std::unexpected(changed.error());
    // No row changed means the article stopped being pending after the read above, so its tags
    // must stay untouched.
    if (*changed == 0) {
      decision = ArticleDecision::NotPending;
      return {};
    }
    auto tags = stores::pendingTagIDsOfArticle(tx, articleID);
    if (!tags) return std::unexpected(tags.error());
    // A failure on one tag returns an error from the body, which also undoes the article's
    // publication and the tags handled before it.
    for (int64_t tagID : *tags) {
      if (auto enabled = stores::enablePendingTag(tx, tagID); !enabled) return std::unexpected(enabled.error());
      if (Status counted = stores::recountTag(tx, tagID); !counted) return counted;
    }
    return {};
  });
  // The log entry and the refresh wait until the transaction is over, so neither happens for an
  // approval that was undone or refused.
  if (!done) return std::unexpected(done.error());
  if (decision != ArticleDecision::Decided) return decision;
  logDecision(req, ctx, "article.approve", articleID);
  if (services.scheduleAIRefresh) services.scheduleAIRefresh(ctx, articleID);
  return decision;
}

Result<ArticleDecision> adminRejectArticle(const http::Request& req, const MemberContext& ctx, int64_t articleID,
                                           const std::string& reason) {
  // There is no read beforehand: the update's row count alone decides, and zero covers both a
  // missing article and one that is no longer pending.
  auto changed = stores::rejectPendingArticle(ctx.db(), articleID, reason, ctx.user().ID, unixNow());
  if (!changed) return std::unexpected(changed.error());
  if (*changed == 0) return ArticleDecision::NotPending;
  logDecision(req, ctx, "article.reject", articleID);
  return ArticleDecision::Decided;
}

}  // namespace vt::admin

#pragma once
// Approving (publishing) or rejecting one article in the audit. Only a pending article moves:
// a draft, deleted, published, offline or already rejected one is refused and stays as it is.
#include <cstdint>
#include <functional>
#include <string>

#include "core/route/route_context.h"
#include "db/database.h"
#include "platform/base/error.h"
#include "platform/http/request.h"

namespace vt::admin {

// What the article audit needs from other areas; the route table fills it in, tests pass their own.
struct ArticleAuditServices {
  // Refreshes a published article's translations and embeddings in the background, on the
  // request's database.
  std::function<void(const core::RouteContext& ctx, int64_t articleID)> scheduleAIRefresh;
};

enum class ArticleDecision { Decided, NotPending };

// Publishes the pending article with its body rendered, enables its pending tags and recounts
// them, all in one transaction; then records the action and schedules the AI refresh. A database
// failure changes nothing and is returned.
Result<ArticleDecision> adminApproveArticle(const http::Request& req, const core::MemberContext& ctx, int64_t articleID,
                                            const ArticleAuditServices& services);
// Rejects the pending article with the reason (not empty) and records the action.
Result<ArticleDecision> adminRejectArticle(const http::Request& req, const core::MemberContext& ctx, int64_t articleID,
                                           const std::string& reason);

}  // namespace vt::admin

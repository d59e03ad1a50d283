#pragma once
// What the three moderation screens share: the paged list with its status filter, the reply to
// a change, and the reason a guarded update changed nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/database.h"
#include "platform/base/value.h"
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "stores/moderation_page.h"

namespace vt::admin {

struct ModerationList {
  std::string_view active;  // menu entry
  std::string_view screen;  // the path after "/admin/"
  // The store's reader of one page of the listed rows.
  Result<stores::ModerationPage> (*read)(db::SqlRunner& db, std::optional<int64_t> status, int64_t limit,
                                         int64_t offset);
  std::string_view missingKey;  // the flash text when the rows cannot be read
  std::string_view titleKey;
  std::string_view templateName;
};

void renderModerationList(const http::Request& req, http::Response& res, db::Database& db, const ModerationList& list,
                          Map extra = {});

// Refusals and successes: JSON for AJAX, else a redirect with the flash (failures go to the one
// error reply).
void moderationReply(const http::Request& req, http::Response& res, int status, std::string_view message,
                     std::string_view screen);

// "handlers.admin_more.<key>" in the request's language.
std::string moreText(std::string_view key);

// The reply when an update guarded to change something changed nothing: "unchanged" (200) for a
// row that exists, the missing text (400) for one that does not.
void replyNothingChanged(const http::Request& req, http::Response& res, const Result<bool>& exists,
                         std::string_view missingKey, std::string_view screen);

int64_t formInteger(const http::Request& req, std::string_view name);
int64_t clampInt(int64_t value, int64_t low, int64_t high);

}  // namespace vt::admin

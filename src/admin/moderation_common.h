#pragma once
// What the three moderation screens share: the paged list with its status filter, the reply to
// a change, and the reason a guarded update changed nothing.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/view/view_values.h"
#include "db/database.h"
#include "platform/base/value.h"
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "stores/moderation_page.h"

namespace vt::admin {

// One page of a list as its template shows it: each record as the fields the template reads.
struct ModerationRows {
  int64_t total = 0;
  List rows;
};
using ModerationReader = std::function<Result<ModerationRows>(db::SqlRunner& db, std::optional<int64_t> status,
                                                              int64_t limit, int64_t offset)>;

// The store's reader of one page of records, each shown by `shown`.
template <class Record>
ModerationReader moderationReader(Result<stores::ModerationPage<Record>> (*read)(db::SqlRunner&, std::optional<int64_t>,
                                                                                 int64_t, int64_t),
                                  Value (*shown)(const Record&)) {
  return [read, shown](db::SqlRunner& db, std::optional<int64_t> status, int64_t limit,
                       int64_t offset) -> Result<ModerationRows> {
    auto page = read(db, status, limit, offset);
    if (!page) return std::unexpected(page.error());
    return ModerationRows{page->total, core::listOf(page->rows, shown)};
  };
}

struct ModerationList {
  std::string_view active;  // menu entry
  std::string_view screen;  // the path after "/admin/"
  ModerationReader read;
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

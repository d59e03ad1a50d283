#pragma once
// GET /api/search/items: a short list of published items and articles matching the search box,
// for the page script that shows suggestions while the visitor types.
#include <cstdint>
#include <string_view>

#include "core/route/route_context.h"
#include "db/sql_runner.h"
#include "platform/base/error.h"
#include "platform/base/value.h"
#include "platform/http/handler.h"
#include "stores/articles/article_record.h"
#include "stores/items/item_search.h"

namespace vt::catalogue {

inline constexpr size_t kSearchSuggestMaxRunes = 100;
inline constexpr int kSearchSuggestLimit = 15;

// Item entries followed by article entries: (limit + 1) / 2 items and limit / 2 (at least 1)
// articles, cut to the limit (15 when below 1), linked under `refSecret`. Either half failing
// fails the whole.
Result<List> searchPublishedContentByKeyword(db::SqlRunner& db, std::string_view keyword, int limit,
                                             std::string_view locale, std::string_view refSecret);
// Published rows whose title or introduction (summary for articles) in the locale, or in the
// base text where the translation is blank, holds the keyword literally; newest first. With no
// match outside "zh-cn" the Chinese texts are searched instead.
Result<List> searchPublishedItemsByKeyword(db::SqlRunner& db, std::string_view keyword, int limit,
                                           std::string_view locale, std::string_view refSecret);
Result<List> searchPublishedArticlesByKeyword(db::SqlRunner& db, std::string_view keyword, int limit,
                                              std::string_view locale, std::string_view refSecret);

// Entries (kind, id, title, subtitle, intro_snippet and stats_line when not empty, url) of one
// search hit, with texts in the current request's locale and the url under `refSecret`.
Map buildAPISearchItem(const stores::ItemSearchHit& item, std::string_view refSecret);
Map buildAPISearchArticle(const stores::ArticleRecord& article, std::string_view refSecret);
// Main language, publication date, downloads and the paid mark of an item, joined by " · ".
std::string formatSearchItemStatLine(const stores::ItemSearchHit& item);

void HandleAPISearchItems(http::Request& req, http::Response& res, const core::RouteContext& ctx);

}  // namespace vt::catalogue

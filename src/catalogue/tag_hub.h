#pragma once
// GET /tag/{slug}: everything published under one tag, items and articles as one list of cards
// newest first (or one kind only), twenty to a page.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/tag_hub_entries.h"
#include "core/config/config.h"
#include "core/route/route_context.h"
#include "core/view/page_data.h"
#include "db/sql_runner.h"
#include "platform/http/handler.h"

namespace vt::catalogue {

inline constexpr int64_t kTagHubPageSize = 20;
// Every query parameter the tag hub reads: a kept copy of the page is keyed on these alone.
inline constexpr std::string_view kTagHubQueryKeys[] = {"ctype", "page"};

// The tag row's fields the page shows.
struct TagHubTag {
  std::string key;
  std::string name;  // trimmed; the key when blank
  int64_t itemCount = 0;
  int64_t articleCount = 0;
};

struct TagHubPageView {
  TagHubTag tag;
  std::string ctype;              // "all", "item" or "article"
  std::vector<TagHubEntry> rows;  // the page's entries, each with its card
  int64_t total = 0;              // entries of the chosen kinds
  int64_t itemTotal = 0, articleTotal = 0;
  int64_t page = 1, totalPages = 1;
  std::string urlPrev, urlNext;  // empty on the first (last) page
  List pageNav;                  // browseBuildPageNav's entries
};

// The page of a tag that exists; `query` holds the request's ctype and page; `config` may be
// null (none loaded).
Result<TagHubPageView> tagHubPageView(db::SqlRunner& db, const core::Config* config, const TagHubTag& tag,
                                      const http::Values& query, std::string_view locale);

// The page's Data mapping: the rows, counts and pager, and the links to each kind and to the
// tag's lists elsewhere.
Map tagHubPageData(const TagHubPageView& view);

void HandleTagHub(http::Request& req, http::Response& res, const core::RouteContext& ctx);

}  // namespace vt::catalogue

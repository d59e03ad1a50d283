#pragma once
// GET /tag/{slug}: everything published under one tag, items and articles as one list of cards
// newest first (or one kind only), twenty to a page.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/config/config.h"
#include "db/sql_runner.h"
#include "core/view/page_data.h"
#include "platform/http/handler.h"

namespace vt::catalogue {

inline constexpr int64_t kTagHubPageSize = 20;

// The tag row's fields the page shows.
struct TagHubTag {
  std::string key;
  std::string name;  // trimmed; the key when blank
  int64_t itemCount = 0;
  int64_t articleCount = 0;
};

// The page's Data mapping for a tag that exists; `query` holds the request's ctype and page;
// `config` may be null (none loaded).
Result<Map> tagHubPageData(SqlRunner* db, const Config* config, const TagHubTag& tag, const http::Values& query,
                           std::string_view locale);

void HandleTagHub(http::Request& req, http::Response& res);

}  // namespace vt::catalogue
